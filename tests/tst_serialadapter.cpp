// minihost's serial line with the test as the adapter at its far end: what
// goes out on the line, byte for byte, and what the host is told of what
// comes back. The relay keeps the line's name across an unplug.

#include "adapterprofile.h"
#include "busadapter.h"
#include "commands.h"
#include "fdio.h"
#include "hostwindow.h"
#include "linerelay.h"
#include "pluginharness.h"
#include "pluginloading.h"
#include "programrun.h"
#include "runevents.h"
#include "serialadapter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// An adapter of another make than ours, played by the test at the line's
// far end: its prompt is "mag> " with no line end after it, its set-up
// commands are its own, and it echoes what it is sent. How it answers each
// Read of the plug-in's is the test's to say, in the ways real adapters
// misbehave; it keeps the data bytes it answered each Read with.
class FakeAdapter : public QObject
{
public:
    enum class Answer {
        Whole,
        // A pause inside the reply, longer than the host waits for a byte.
        PauseInside,
        // Longer still: past the wait for the late rest as well.
        LongPause,
        // No answer at all.
        Silent,
        // A second reply, with other bytes, a moment after the prompt.
        MoreAfterPrompt,
        // The prompt alone on a line mid-way through the reply.
        PromptInside,
        // A line every 60 ms: longer in all than the host's time-out.
        Trickle,
    };
    struct Read
    {
        Answer answer;
        QStringList bytes;
    };

    FakeAdapter(int fd, const QList<Read> &reads) : m_fd(fd), m_reads(reads), m_notifier(fd, QSocketNotifier::Read)
    {
        m_clock.start();
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            m_in += readAvailable(m_fd);
            for (int end; (end = m_in.indexOf('\r')) >= 0; m_in.remove(0, end + 1))
                take(m_in.left(end));
        });
    }

    static AdapterProfile profile()
    {
        AdapterProfile profile;
        profile.lineEnding = QStringLiteral("\r");
        profile.greeting = QStringLiteral("\r");
        profile.commands = {{"format", {{"0", "hex"}}}, {"mode", {{"4", "i2c"}}},
                            {"supply", {{"on", "power on"}}}, {"pullup", {{"on", "pullups on"}}}};
        profile.ending.echo = true;
        profile.ending.prompt = QRegularExpression(QStringLiteral("^mag> $"));
        profile.ending.timeoutMs = 300;
        profile.ending.settleMs = 30;
        profile.ending.limitMs = 3000;
        return profile;
    }

    // The data bytes of each Read answered, in the order the Reads came.
    QList<QStringList> answered;
    // Lines that came while the adapter was still answering the last.
    int interruptions = 0;
    // How its lines end.
    QByteArray lineEnd = "\r\n";

private:
    QByteArray transcript(const QStringList &bytes) const
    {
        return readTranscript(dataLines(bytes)).mid(4).toLatin1().replace('\n', lineEnd) + lineEnd;
    }

    void take(const QByteArray &line)
    {
        if (m_due > m_clock.elapsed())
            ++interruptions;
        if (line != readCommand) {
            say(line + (line.isEmpty() ? "" : lineEnd + "ok") + lineEnd + "mag> ");
            return;
        }
        const Read read = m_reads.value(answered.size(), {Answer::Whole, {"00", "00", "00", "00", "00", "00"}});
        answered.append(read.bytes);
        const QByteArray whole = transcript(read.bytes);
        // Its first ten lines: the data's first three bytes.
        const int cut = whole.indexOf("READ: 0x") + 3 * QByteArray("READ: 0x00 ACK\r\n").size();
        switch (read.answer) {
        case Answer::Whole:
            say(whole + "mag> ");
            break;
        case Answer::PauseInside:
        case Answer::LongPause:
            say(whole.left(cut));
            say(whole.mid(cut) + "mag> ", read.answer == Answer::LongPause ? 900 : 450);
            break;
        case Answer::Silent:
            break;
        case Answer::MoreAfterPrompt:
            say(whole + "mag> ");
            say(transcript({"11", "11", "22", "22", "33", "33"}).mid(int(qstrlen(readCommand)) + 2) + "mag> ", 10);
            break;
        case Answer::PromptInside:
            say(whole.left(cut) + "mag> ");
            say("\r\n" + whole.mid(cut) + "mag> ", 5);
            break;
        case Answer::Trickle:
            for (const QByteArray &piece : whole.split('\n'))
                say(piece.isEmpty() ? "mag> " : piece + '\n', 60);
            break;
        }
    }

    // Written this long after what was said before it.
    void say(const QByteArray &bytes, int afterMs = 0)
    {
        m_due = qMax(m_due, m_clock.elapsed()) + afterMs;
        QTimer::singleShot(int(m_due - m_clock.elapsed()), this, [this, bytes] { writeAll(m_fd, bytes); });
    }

    int m_fd;
    QList<Read> m_reads;
    QSocketNotifier m_notifier;
    QByteArray m_in;
    QElapsedTimer m_clock;
    qint64 m_due = 0;
};

// The console's text as the adapter hands it on, replies and its own output
// in the order they came; and the problems it tells of.
struct Console
{
    explicit Console(Adapter *adapter)
    {
        QObject::connect(adapter, &Adapter::reply, adapter, [this](const QString &text, Adapter::Outcome outcome) {
            this->text += text;
            outcomes << outcome;
        });
        QObject::connect(adapter, &Adapter::output, adapter, [this](const QString &text) {
            this->text += text;
            ++outputs;
        });
        QObject::connect(adapter, &Adapter::problem, adapter, [this](const QString &message) { problems << message; });
    }

    QString text;
    QList<Adapter::Outcome> outcomes;
    int outputs = 0;
    QStringList problems;
};

// What the dialog shows for a Read's bytes: values past 0xF000 negative.
QStringList shownFor(const QStringList &bytes)
{
    QStringList shown;
    for (int axis = 0; axis < 3; ++axis) {
        int value = (bytes[2 * axis] + bytes[2 * axis + 1]).toInt(nullptr, 16);
        shown << QString::number(value > 0xF000 ? value - 0x10000 : value);
    }
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(QList<FakeAdapter::Read>)

class TestSerialAdapter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineSettings_data();
    void lineSettings();
    void lineEnding_data();
    void lineEnding();
    void setUpAnswersAreNoReplies();
    void oneLineCommands_data();
    void oneLineCommands();
    void lostWithCommandsWaiting();
    void lostWithOutputHeldBack();
    void lostBeforeTheFirstPrompt();
    void heldBackUntilNoCommandWaits();
    void heldBackOutputCapped();
    void statusAsSetUpGoesOut();
    void demoOnALineLostInItsSetUp();
    void demoChecksReadLinesAsTheyMayBe_data();
    void demoChecksReadLinesAsTheyMayBe();
    void lateRestWaitedOut();
    void floodingAdapter();
    void misbehavingAdapter_data();
    void misbehavingAdapter();
    void replyLineEnds_data();
    void replyLineEnds();

private:
    // The adapter's end of the line, held by the test, and the host's end
    // behind the relay's link.
    void openLine(qint32 baud = 115200, const QString &lineEnding = QStringLiteral("\r\n"), int timeoutMs = 5000);
    // Waits until the host has sent the bytes; true if it sent just those.
    bool hostSends(const QByteArray &bytes);
    // True if the host sends nothing for a tenth of a second.
    bool hostSendsNothing();
    void answer(const QByteArray &bytes) { writeAll(m_adapterEnd, bytes); }
    // Opens the line and answers its empty line with the prompt.
    bool greet();

    QTemporaryDir m_folder;
    QString m_link;
    int m_adapterEnd = -1;
    std::unique_ptr<LineRelay> m_relay;
    std::unique_ptr<SerialAdapter> m_line;
};

void TestSerialAdapter::init()
{
    QVERIFY(m_folder.isValid());
    m_link = m_folder.filePath(QStringLiteral("adapter"));
    int slave = -1;
    char name[256];
    QVERIFY(::openpty(&m_adapterEnd, &slave, name, nullptr, nullptr) == 0);
    ::fcntl(m_adapterEnd, F_SETFL, ::fcntl(m_adapterEnd, F_GETFL) | O_NONBLOCK);
    m_relay.reset(new LineRelay(QString::fromLocal8Bit(name), m_link));
    // The relay has the adapter's side open now.
    ::close(slave);
}

void TestSerialAdapter::cleanup()
{
    m_line.reset();
    m_relay.reset();
    ::close(m_adapterEnd);
}

void TestSerialAdapter::openLine(qint32 baud, const QString &lineEnding, int timeoutMs)
{
    AdapterProfile profile = AdapterProfile::simulated();
    profile.lineEnding = lineEnding;
    profile.greeting = lineEnding;
    profile.ending.timeoutMs = timeoutMs;
    m_line.reset(new SerialAdapter(m_link, baud, profile));
}

bool TestSerialAdapter::hostSends(const QByteArray &bytes)
{
    QByteArray sent;
    runEventsUntil(
        [&] {
            sent += readAvailable(m_adapterEnd);
            return sent.size() >= bytes.size();
        },
        5000);
    // Anything more already on its way comes with it.
    runEventsUntil([] { return false; }, 20);
    sent += readAvailable(m_adapterEnd);
    if (sent != bytes)
        qWarning("the host sent \"%s\", not \"%s\"", sent.toPercentEncoding(" ").constData(),
                 bytes.toPercentEncoding(" ").constData());
    return sent == bytes;
}

bool TestSerialAdapter::hostSendsNothing()
{
    runEventsUntil([] { return false; }, 100);
    return hostSends(QByteArray());
}

bool TestSerialAdapter::greet()
{
    QString error;
    if (!m_line->open(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    if (!hostSends("\r\n"))
        return false;
    answer("\r\nI2C>");
    return runEventsUntil([this] { return !m_line->busy(); }, 5000);
}

void TestSerialAdapter::lineSettings_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("flow");
    QTest::addColumn<int>("speed");
    // The termios flags the frame and flow control come to, as far as a
    // pseudo-terminal keeps them: it holds itself at 8 data bits without a
    // parity bit whatever it is asked, but keeps odd or mark parity, the
    // second stop bit and the flow control.
    QTest::addColumn<uint>("cflag");
    QTest::addColumn<uint>("iflag");

    QTest::newRow("115200, the default") << 115200 << QString() << QString() << int(B115200) << 0u << 0u;
    QTest::newRow("9600") << 9600 << QString() << QString() << int(B9600) << 0u << 0u;
    QTest::newRow("7E1") << 9600 << "7E1" << "none" << int(B9600) << 0u << 0u;
    QTest::newRow("7O2") << 9600 << "7O2" << "none" << int(B9600) << uint(PARODD | CSTOPB) << 0u;
    QTest::newRow("5N2") << 115200 << "5N2" << "none" << int(B115200) << uint(CSTOPB) << 0u;
    QTest::newRow("8M1") << 115200 << "8M1" << "none" << int(B115200) << uint(CMSPAR | PARODD) << 0u;
    QTest::newRow("8S1") << 115200 << "8S1" << "none" << int(B115200) << uint(CMSPAR) << 0u;
    QTest::newRow("RTS/CTS") << 115200 << "8N1" << "hardware" << int(B115200) << uint(CRTSCTS) << 0u;
    QTest::newRow("XON/XOFF") << 115200 << "8N1" << "software" << int(B115200) << 0u << uint(IXON | IXOFF);
}

// The speed, frame and flow control asked for, as the serial port's own
// settings, and in the status bar.
void TestSerialAdapter::lineSettings()
{
    QFETCH(qint32, baud);
    QFETCH(QString, frame);
    QFETCH(QString, flow);
    QFETCH(int, speed);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);

    openLine(baud);
    LineSettings settings;
    QVERIFY(frame.isEmpty() || LineSettings::parseFrame(frame, &settings));
    QVERIFY(flow.isEmpty() || LineSettings::parseFlow(flow, &settings));
    m_line->setLineSettings(settings);
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    const int host = ::open(QFile::encodeName(m_link).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(host >= 0);
    termios line;
    QCOMPARE(::tcgetattr(host, &line), 0);
    ::close(host);
    QCOMPARE(int(::cfgetospeed(&line)), speed);
    QCOMPARE(int(::cfgetispeed(&line)), speed);
    QCOMPARE(uint(line.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS)), cflag);
    QCOMPARE(uint(line.c_iflag & (IXON | IXOFF)), iflag);
    const QString shown = QStringLiteral("Line %1, %2 baud %3").arg(m_link).arg(baud).arg(settings.text());
    QVERIFY2(m_line->statusText().startsWith(shown), qPrintable(m_line->statusText()));
    QCOMPARE(settings.text(), flow == QLatin1String("hardware")   ? (frame + " RTS/CTS")
                              : flow == QLatin1String("software") ? (frame + " XON/XOFF")
                                                                  : (frame.isEmpty() ? QStringLiteral("8N1") : frame));
}

void TestSerialAdapter::lineEnding_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("CR LF") << "\r\n";
    QTest::newRow("CR") << "\r";
    QTest::newRow("LF") << "\n";
}

// The profile's line ending goes after every command, and its greeting,
// here an empty line, opens the session.
void TestSerialAdapter::lineEnding()
{
    QFETCH(QString, ending);

    openLine(115200, ending);
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QVERIFY(hostSends(ending.toLatin1()));
    answer("\r\nI2C>");
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]" + ending.toLatin1()));
}

// What the adapter answers to a set-up is shown, but it is no reply to a
// command of the plug-in's: the plug-in would read it as one.
void TestSerialAdapter::setUpAnswersAreNoReplies()
{
    openLine();
    QVERIFY(greet());
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    QSignalSpy outputs(m_line.get(), &Adapter::output);
    m_line->setFormat(0);
    QVERIFY(hostSends("format 0\r\n"));
    answer("format 0\r\nFormat: hex (0) | Mode: I2C (4)\r\nI2C>");
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QCOMPARE(replies.count(), 0);
    QCOMPARE(outputs.count(), 1);
    QCOMPARE(outputs.at(0).at(0).toString(), QStringLiteral("format 0\nFormat: hex (0) | Mode: I2C (4)\nI2C>"));

    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("[0x3D r]\r\nREAD: 0x10 NACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 5000));
    QCOMPARE(replies.at(0).at(0).toString(), QStringLiteral("[0x3D r]\nREAD: 0x10 NACK\nI2C>"));
}

void TestSerialAdapter::oneLineCommands_data()
{
    QTest::addColumn<QString>("command");

    QTest::newRow("CR") << "[0x3D r]\r[0x3C 0x00 0x11]";
    QTest::newRow("LF") << "[0x3D r]\n[0x3C 0x00 0x11]";
    QTest::newRow("escape") << "[0x3D r]\x1b[2J";
    QTest::newRow("DEL") << "[0x3D r]\x7f";
    QTest::newRow("unit separator, the last control character") << "[0x3D r]\x1f";
}

// A command that would be more than one line, or act on the adapter's
// terminal, is not sent at all.
void TestSerialAdapter::oneLineCommands()
{
    QFETCH(QString, command);

    openLine();
    QVERIFY(greet());
    QSignalSpy problems(m_line.get(), &Adapter::problem);
    m_line->send(command);
    QCOMPARE(problems.count(), 1);
    QVERIFY(problems.at(0).at(0).toString().contains("was not sent"));
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
}

// Commands waiting their turn when the line is lost are dropped and said
// so: once the line is back, the session starts afresh, not with them.
void TestSerialAdapter::lostWithCommandsWaiting()
{
    openLine();
    QVERIFY(greet());
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    QSignalSpy problems(m_line.get(), &Adapter::problem);
    QSignalSpy lost(m_line.get(), &SerialAdapter::lineLost);
    m_line->send(QStringLiteral("[0x3D r]"));
    m_line->send(QStringLiteral("[0x3C 0x00]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    m_relay->unplug();
    QVERIFY(runEventsUntil([&] { return lost.count() == 1; }, 5000));
    QCOMPARE(replies.count(), 1);
    QCOMPARE(replies.at(0).at(0).toString(), QString());
    QCOMPARE(replies.at(0).at(1).value<Adapter::Outcome>(), Adapter::Outcome::Lost);
    QVERIFY(problems.size() >= 1);
    QCOMPARE(problems.at(0).at(0).toString(), QStringLiteral("1 command(s) waiting their turn were not sent"));
    // Nothing waits any more, and yet the adapter is not idle: it is gone.
    QVERIFY(!m_line->busy());
    QVERIFY(!m_line->waitForIdle(1000));

    m_relay->plugIn();
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QVERIFY(hostSends("\r\n"));
    answer("\r\nI2C>");
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QVERIFY(hostSendsNothing());
}

// Output held back while commands waited is handed on when the line is
// lost, not dropped with the commands; the empty reply the loss ends leaves
// the console's last line where it was, so the mark follows at once.
void TestSerialAdapter::lostWithOutputHeldBack()
{
    openLine();
    QVERIFY(greet());
    Console console(m_line.get());
    answer("hello\r\n");
    QVERIFY(runEventsUntil([&] { return console.outputs == 1; }, 5000));
    m_line->send(QStringLiteral("[0x3D r]"));
    m_line->send(QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("stray\r\n");
    QVERIFY(hostSendsNothing());
    m_relay->unplug();
    QVERIFY(runEventsUntil([&] { return !m_line->isOpen() && console.outputs == 2; }, 5000));
    QCOMPARE(console.outcomes, QList<Adapter::Outcome>{Adapter::Outcome::Lost});
    QCOMPARE(console.text, QStringLiteral("hello\n") + HeldBackMark + "\nstray\n");
}

// An opening line the loss cut short is the loss's to tell of, once.
void TestSerialAdapter::lostBeforeTheFirstPrompt()
{
    openLine();
    Console console(m_line.get());
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QVERIFY(hostSends("\r\n"));
    m_relay->unplug();
    QVERIFY(runEventsUntil([&] { return !m_line->isOpen(); }, 5000));
    QVERIFY(hostSendsNothing());
    QCOMPARE(console.problems.filter(QStringLiteral("lost")).size(), 1);
    QVERIFY2(console.problems.filter(QStringLiteral("opening line")).isEmpty(), qPrintable(console.problems.join('\n')));
}

// Output that came while the host's commands waited stays back until the
// last of them has its reply: between two replies is where the plug-in
// reads.
void TestSerialAdapter::heldBackUntilNoCommandWaits()
{
    openLine();
    QVERIFY(greet());
    Console console(m_line.get());
    m_line->send(QStringLiteral("[0x3D r]"));
    m_line->send(QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("stray\r\n[0x3D r]\r\nREAD: 0x10 NACK\r\nI2C>");
    QVERIFY(hostSends("[0x3C 0x0A][0x3D r]\r\n"));
    QCOMPARE(console.outcomes.size(), 1);
    QCOMPARE(console.outputs, 0);
    answer("[0x3C 0x0A][0x3D r]\r\nREAD: 0x48 NACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return console.outputs == 1; }, 5000));
    QCOMPARE(console.text, QStringLiteral("[0x3D r]\nREAD: 0x10 NACK\nI2C>[0x3C 0x0A][0x3D r]\nREAD: 0x48 NACK\nI2C>\n")
                               + HeldBackMark + "\nstray\n");
}

// A flood held back while a reply is awaited loses its oldest lines, whole:
// what is kept begins a line, and the count said is what went.
void TestSerialAdapter::heldBackOutputCapped()
{
    // However slowly a busy machine feeds the flood, the reply is not cut.
    AdapterProfile profile = AdapterProfile::simulated();
    profile.ending.timeoutMs = 20000;
    profile.ending.limitMs = 60000;
    m_line.reset(new SerialAdapter(m_link, 115200, profile));
    QVERIFY(greet());
    Console console(m_line.get());
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    // 1.2 million characters, in numbered lines of 100 with their line break.
    QByteArray pending;
    QString flood;
    for (int i = 0; i < 12000; ++i) {
        const QByteArray line = QByteArray::number(i).rightJustified(6, '0') + ' ' + QByteArray(92, 'x');
        pending += line + "\r\n";
        flood += QString::fromLatin1(line) + '\n';
    }
    pending += "[0x3D r]\r\nREAD: 0x10 NACK\r\nI2C>";
    // Fed a little at a time, never waiting on the line: the relay and the
    // host that read it run on this thread.
    QTimer feed;
    connect(&feed, &QTimer::timeout, this, [&] {
        const ssize_t n = ::write(m_adapterEnd, pending.constData(), size_t(qMin(pending.size(), 2048)));
        if (n > 0)
            pending.remove(0, int(n));
        if (pending.isEmpty())
            feed.stop();
    });
    feed.start(1);
    QVERIFY(runEventsUntil([&] { return console.outputs == 1; }, 50000));
    QCOMPARE(console.outcomes, QList<Adapter::Outcome>{Adapter::Outcome::Complete});
    const QString mark = QStringLiteral("I2C>\n") + HeldBackMark + '\n';
    const int at = console.text.indexOf(mark);
    QVERIFY(at > 0);
    const QString kept = console.text.mid(at + mark.size());
    const QStringList dropped = console.problems.filter(QStringLiteral("dropped"));
    QCOMPARE(dropped.size(), 1);
    QVERIFY2(kept.size() < flood.size() && flood.endsWith(kept) && kept.at(0) != '\n',
             qPrintable(kept.left(20)));
    QCOMPARE(kept.size() % 100, 0);
    QCOMPARE(dropped.at(0), QStringLiteral("%1 characters of the adapter's output that came while a reply was "
                                           "awaited were dropped")
                                .arg(flood.size() - kept.size()));

    // Said once: the next reply drops nothing.
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    m_line->send(QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QVERIFY(hostSends("[0x3C 0x0A][0x3D r]\r\n"));
    answer("later\r\n[0x3C 0x0A][0x3D r]\r\nREAD: 0x48 NACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return console.outputs == 2; }, 5000));
    QCOMPARE(console.problems.filter(QStringLiteral("dropped")).size(), 1);
}

// The status bar, as each set-up request goes out and is answered: a request
// counts as sent once it is on the line, its newest value is the one listed
// and the one a reopened line gets, and every command queued counts.
void TestSerialAdapter::statusAsSetUpGoesOut()
{
    openLine();
    HostWindow window(m_line.get(), {});
    const QString line = QStringLiteral("Line %1, 115200 baud 8N1").arg(m_link);
    QVERIFY(greet());
    QCOMPARE(window.statusLabel()->text(), line);

    m_line->setFormat(0);
    QVERIFY(hostSends("format 0\r\n"));
    QCOMPARE(window.statusLabel()->text(), line + " | Sent: format 0 | Waiting: 1");
    m_line->setMode(4);
    QCOMPARE(window.statusLabel()->text(), line + " | Sent: format 0 | Waiting: 2");
    answer("format 0\r\nFormat: hex (0)\r\nI2C>");
    QVERIFY(hostSends("mode 4\r\n"));
    QCOMPARE(m_line->statusText(), line + " | Sent: format 0, mode 4 | Waiting: 1");
    answer("mode 4\r\nMode: I2C (4)\r\nI2C>");
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QCOMPARE(window.statusLabel()->text(), line + " | Sent: format 0, mode 4");

    m_line->setFormat(1);
    QVERIFY(hostSends("format 1\r\n"));
    answer("format 1\r\nFormat: decimal (1)\r\nI2C>");
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QCOMPARE(window.statusLabel()->text(), line + " | Sent: format 1, mode 4");

    // Plugged in again, the adapter gets the set-up as last asked for.
    m_relay->unplug();
    QVERIFY(runEventsUntil([this] { return !m_line->isOpen(); }, 5000));
    m_relay->plugIn();
    QString error;
    QVERIFY2(m_line->reopen(&error), qPrintable(error));
    QVERIFY(hostSends("\r\n"));
    answer("\r\nHiZ>");
    QVERIFY(hostSends("format 1\r\n"));
    answer("format 1\r\nFormat: decimal (1)\r\nHiZ>");
    QVERIFY(hostSends("mode 4\r\n"));
}

// minihost --demo on a line lost while the set-up goes out: it says so, with
// the status as the loss left it, and the demo fails.
void TestSerialAdapter::demoOnALineLostInItsSetUp()
{
    QByteArray heard;
    QSocketNotifier adapterEnd(m_adapterEnd, QSocketNotifier::Read);
    connect(&adapterEnd, &QSocketNotifier::activated, this, [&] {
        heard += readAvailable(m_adapterEnd);
        if (heard == "\r\n")
            answer("\r\nHiZ>");
        if (heard.contains("format 0\r\n") && m_relay->isPluggedIn())
            m_relay->unplug();
    });
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo", "--pause", "50", "--port", m_link});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 1);
    const QRegularExpression said(QStringLiteral("^FAILED: the adapter did not take its set-up: Line %1 lost: .+$")
                                      .arg(QRegularExpression::escape(m_link)),
                                  QRegularExpression::MultilineOption);
    QVERIFY2(host.out.contains(said), qPrintable(host.out));
    QVERIFY2(host.out.endsWith("Demo FAILED\n"), qPrintable(host.out));
}

enum class ReadLines { AsSimadapter, TrailingSpaces, LeadingSpaces, LowerCase };
Q_DECLARE_METATYPE(ReadLines)

void TestSerialAdapter::demoChecksReadLinesAsTheyMayBe_data()
{
    QTest::addColumn<ReadLines>("readLines");
    QTest::addColumn<bool>("shown");

    QTest::newRow("as simadapter writes them") << ReadLines::AsSimadapter << true;
    QTest::newRow("trailing spaces") << ReadLines::TrailingSpaces << true;
    QTest::newRow("hex digits in lower case") << ReadLines::LowerCase << true;
    // The plug-in finds the bytes by their column: shifted, they are no
    // reading to it, and the demo, seeing them, says the dialog missed them.
    QTest::newRow("leading spaces") << ReadLines::LeadingSpaces << false;
}

// minihost --demo on an adapter whose Read replies show the bytes as the
// reply format allows, but not as simadapter does: the dialog shows them
// right, and the demo's own check says so.
void TestSerialAdapter::demoChecksReadLinesAsTheyMayBe()
{
    QFETCH(ReadLines, readLines);
    QFETCH(bool, shown);

    // Bytes with hex letters in them: 00 82 FE FC 01 86.
    BusAdapter bus(SimClock::Monotonic);
    bus.chip().setField(0.1, -0.2, 0.3);
    const auto reshown = [readLines](const QString &line) {
        if (!line.startsWith(QLatin1String("READ: ")))
            return line;
        switch (readLines) {
        case ReadLines::AsSimadapter:
            break;
        case ReadLines::TrailingSpaces:
            return line + "  ";
        case ReadLines::LeadingSpaces:
            return "   " + line;
        case ReadLines::LowerCase:
            return line.left(8) + line.mid(8, 2).toLower() + line.mid(10);
        }
        return line;
    };
    QByteArray heard;
    QSocketNotifier adapterEnd(m_adapterEnd, QSocketNotifier::Read);
    connect(&adapterEnd, &QSocketNotifier::activated, this, [&] {
        heard += readAvailable(m_adapterEnd);
        for (int end; (end = heard.indexOf("\r\n")) >= 0; heard.remove(0, end + 2)) {
            const QString command = QString::fromLatin1(heard.left(end));
            QStringList lines = bus.execute(command).split('\n');
            // Only the Read's: Test reads its configuration A by position.
            if (command == QLatin1String(readCommand)) {
                for (QString &line : lines)
                    line = reshown(line);
            }
            answer((lines.join(QLatin1String("\r\n")) + "\r\n" + bus.prompt()).toLatin1());
        }
    });
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo", "--pause", "50", "--port", m_link});
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == (shown ? 0 : 1) && host.out.endsWith(shown ? "Demo passed\n" : "Demo FAILED\n"),
             qPrintable(host.out + host.err));
    QCOMPARE(host.out.count(QStringLiteral("X=   %1 Y=  %2 Z=   %3    bytes 00 82 FE FC 01 86\n")
                                .arg(shown ? "130" : "  0", shown ? "-260" : "   0", shown ? "390" : "  0")),
             3);
    QCOMPARE(host.out.count(QStringLiteral("FAILED: the dialog does not show the six bytes")), shown ? 0 : 3);
}

// After a reply timed out, its late rest is the adapter's own output, and
// the next command waits until it is over.
void TestSerialAdapter::lateRestWaitedOut()
{
    openLine(115200, QStringLiteral("\r\n"), 200);
    QVERIFY(greet());
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("[0x3D r]\r\nWRI");
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 5000));
    m_line->send(QStringLiteral("[0x3C 0x00]"));
    answer("TE: 0x3D ACK\r\n");
    QVERIFY(hostSendsNothing());
    answer("I2C>");
    QVERIFY(hostSends("[0x3C 0x00]\r\n"));
}

// An adapter left streaming, with no prompt and no pause: every command
// still reaches it, each after the reply's bound at the latest, and the
// host says once that it never went quiet. Once it stops, all is well.
void TestSerialAdapter::floodingAdapter()
{
    AdapterProfile profile = AdapterProfile::simulated();
    profile.ending.limitMs = 300;
    m_line.reset(new SerialAdapter(m_link, 115200, profile));
    QSignalSpy problems(m_line.get(), &Adapter::problem);
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    QTimer flood;
    const QByteArray line = QByteArray(78, 'x') + "\r\n";
    connect(&flood, &QTimer::timeout, this, [&] { writeAll(m_adapterEnd, line.repeated(20)); });
    flood.start(2);
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    m_line->setUpForI2c();
    m_line->send(QStringLiteral("[0x3D r]"));

    for (const char *command : {"\r\n", "format 0\r\n", "mode 4\r\n", "supply on\r\n", "pullup on\r\n",
                                      "[0x3D r]\r\n"}) {
        QByteArray got;
        QVERIFY(runEventsUntil(
            [&] {
                got += readAvailable(m_adapterEnd);
                return got.size() >= int(qstrlen(command));
            },
            5000));
        QCOMPARE(got, QByteArray(command));
    }
    flood.stop();
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 5000));
    QCOMPARE(replies.at(0).at(1).value<Adapter::Outcome>(), Adapter::Outcome::TimedOut);
    const QStringList said = [&] {
        QStringList messages;
        for (const QList<QVariant> &problem : problems)
            messages << problem.at(0).toString();
        return messages;
    }();
    QCOMPARE(said.filter("never went quiet").size(), 1);
    QVERIFY2(said.contains("the adapter never went quiet: \"\" took 300 ms and more; the next command goes out "
                           "anyway"),
             qPrintable(said.join('\n')));

    // The flood over, the line is quiet again and answers as it should.
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    m_line->send(QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QVERIFY(hostSends("[0x3C 0x0A][0x3D r]\r\n"));
    answer("[0x3C 0x0A][0x3D r]\r\nREAD: 0x48 NACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return replies.count() == 2; }, 5000));
    QCOMPARE(replies.at(1).at(0).toString(), QStringLiteral("[0x3C 0x0A][0x3D r]\nREAD: 0x48 NACK\nI2C>"));
    QCOMPARE(replies.at(1).at(1).value<Adapter::Outcome>(), Adapter::Outcome::Complete);
}

void TestSerialAdapter::misbehavingAdapter_data()
{
    using Answer = FakeAdapter::Answer;
    QTest::addColumn<QList<FakeAdapter::Read>>("reads");
    QTest::addColumn<int>("interruptions");
    // Whether the console shows output held back while a Read waited: yes
    // (1), no (0), or either, as the moment of the next press falls (-1).
    QTest::addColumn<int>("heldBack");

    const QStringList a{"01", "02", "03", "04", "05", "06"};
    const QStringList b{"FF", "FE", "00", "7F", "F0", "01"};
    const QStringList c{"00", "82", "FE", "FC", "01", "86"};
    QTest::newRow("a pause past the time-out, then silence")
        << QList<FakeAdapter::Read>{{Answer::PauseInside, a}, {Answer::Silent, {}}, {Answer::Whole, c}} << 0 << 1;
    QTest::newRow("a pause past the late rest's wait, then silence")
        << QList<FakeAdapter::Read>{{Answer::LongPause, a}, {Answer::Silent, {}}, {Answer::Whole, c}} << 1 << 1;
    QTest::newRow("more output after the prompt")
        << QList<FakeAdapter::Read>{{Answer::MoreAfterPrompt, a}, {Answer::Whole, b}, {Answer::Whole, c}} << 0 << -1;
    QTest::newRow("the prompt inside a reply")
        << QList<FakeAdapter::Read>{{Answer::PromptInside, a}, {Answer::Whole, b}, {Answer::PromptInside, c},
                                    {Answer::Whole, a}}
        << 0 << -1;
    QTest::newRow("a reply slower than the time-out")
        << QList<FakeAdapter::Read>{{Answer::Trickle, a}, {Answer::Trickle, b}, {Answer::Whole, c}} << 0 << 0;
}

// The plug-in in minihost's window, Read pressed as soon as the last one's
// reply is in: each Read shows the bytes the adapter answered that very
// Read with, when that answer was whole, and nothing new otherwise; every
// Read reaches the adapter once, and none while the adapter is still
// answering, unless the adapter was silent past every wait.
void TestSerialAdapter::misbehavingAdapter()
{
    QFETCH(QList<FakeAdapter::Read>, reads);
    QFETCH(int, interruptions);
    QFETCH(int, heldBack);

    FakeAdapter adapter(m_adapterEnd, reads);
    m_line.reset(new SerialAdapter(m_link, 115200, FakeAdapter::profile()));
    DebugLog log;
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    TollvanePlugin *plugin = loadPlugin();
    QVERIFY(plugin);
    HostWindow window(m_line.get(), {plugin});
    window.pluginToggle()->setChecked(true);
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QSignalSpy replies(m_line.get(), &Adapter::reply);

    for (int i = 0; i < reads.size(); ++i) {
        const QStringList before = readings(controlDialog());
        press(controlDialog(), "btnRead");
        QVERIFY(runEventsUntil([&] { return replies.count() == i + 1; }, 10000));
        const bool whole = reads[i].answer == FakeAdapter::Answer::Whole
                           || reads[i].answer == FakeAdapter::Answer::MoreAfterPrompt
                           || reads[i].answer == FakeAdapter::Answer::Trickle;
        QCOMPARE(readings(controlDialog()), whole ? shownFor(reads[i].bytes) : before);
        QCOMPARE(replies.at(i).at(1).value<Adapter::Outcome>(),
                 whole ? Adapter::Outcome::Complete
                       : reads[i].answer == FakeAdapter::Answer::PromptInside ? Adapter::Outcome::Complete
                                                                              : Adapter::Outcome::TimedOut);
    }
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 10000));
    QCOMPARE(adapter.interruptions, interruptions);
    // Held back, the output is shown after the reply, marked, on a line of
    // its own; nothing the adapter sent is lost, the second reply that
    // followed a prompt included.
    const QString console = window.console()->toPlainText();
    const int mark = console.indexOf(QLatin1String(HeldBackMark));
    if (heldBack >= 0)
        QCOMPARE(mark >= 0, bool(heldBack));
    if (mark >= 0) {
        QCOMPARE(console.at(mark - 1), QLatin1Char('\n'));
        QCOMPARE(console.at(mark + int(qstrlen(HeldBackMark))), QLatin1Char('\n'));
    }
    QCOMPARE(console.count(QStringLiteral("WRITE: 0x3D NACK")),
             int(std::count_if(reads.begin(), reads.end(), [](const FakeAdapter::Read &read) {
                 return read.answer != FakeAdapter::Answer::Silent;
             })) + (reads[0].answer == FakeAdapter::Answer::MoreAfterPrompt ? 1 : 0));
    QCOMPARE(adapter.answered.size(), reads.size());
    for (int i = 0; i < reads.size(); ++i)
        QCOMPARE(adapter.answered[i], reads[i].bytes);
    window.pluginToggle()->setChecked(false);
}

void TestSerialAdapter::replyLineEnds_data()
{
    QTest::addColumn<QByteArray>("lineEnd");

    QTest::newRow("CR") << QByteArray("\r");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("LF CR") << QByteArray("\n\r");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n");
}

// Adapters end their lines in each common way, older firmware in the odder
// ones: whichever, the plug-in reads each Read's own bytes, and the console
// shows the reply line for line, with no blank line between.
void TestSerialAdapter::replyLineEnds()
{
    QFETCH(QByteArray, lineEnd);

    const QList<FakeAdapter::Read> reads{{FakeAdapter::Answer::Whole, {"01", "02", "FF", "FE", "7F", "F0"}},
                                         {FakeAdapter::Answer::Whole, {"00", "82", "FE", "FC", "01", "86"}}};
    FakeAdapter adapter(m_adapterEnd, reads);
    adapter.lineEnd = lineEnd;
    m_line.reset(new SerialAdapter(m_link, 115200, FakeAdapter::profile()));
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    TollvanePlugin *plugin = loadPlugin();
    QVERIFY(plugin);
    HostWindow window(m_line.get(), {plugin});
    window.pluginToggle()->setChecked(true);
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    for (int i = 0; i < reads.size(); ++i) {
        press(controlDialog(), "btnRead");
        QVERIFY(runEventsUntil([&] { return replies.count() == i + 1; }, 10000));
        QCOMPARE(replies.at(i).at(1).value<Adapter::Outcome>(), Adapter::Outcome::Complete);
        QCOMPARE(readings(controlDialog()), shownFor(reads[i].bytes));
    }
    QCOMPARE(adapter.answered.size(), reads.size());
    const QString console = window.console()->toPlainText();
    QVERIFY2(console.contains("READ: 0x00 ACK\nREAD: 0x82 ACK\nREAD: 0xFE ACK\n"), qPrintable(console));
    QVERIFY2(!console.contains("\n\n"), qPrintable(console));
    window.pluginToggle()->setChecked(false);
}

QTEST_MAIN(TestSerialAdapter)
#include "tst_serialadapter.moc"
