// minihost's serial line with the test as the adapter at its far end: what
// goes out on the line, byte for byte, and what the host is told of what
// comes back. The relay keeps the line's name across an unplug.

#include "adapterprofile.h"
#include "fdio.h"
#include "hostwindow.h"
#include "linerelay.h"
#include "pluginharness.h"
#include "pluginloading.h"
#include "runevents.h"
#include "serialadapter.h"

#include <QAction>
#include <QElapsedTimer>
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
        // The pauses below fall half a time-out from each moment the host
        // acts on them, so that they keep their order on a busy machine.
        profile.ending.timeoutMs = 500;
        profile.ending.settleMs = 30;
        profile.ending.limitMs = 3000;
        return profile;
    }

    // The data bytes of each Read answered, in the order the Reads came.
    QList<QStringList> answered;
    // Lines that came while the adapter was still answering the last.
    int interruptions = 0;

private:
    static QByteArray transcript(const QStringList &bytes)
    {
        return readTranscript(dataLines(bytes)).mid(4).replace('\n', QLatin1String("\r\n")).toLatin1() + "\r\n";
    }

    void take(const QByteArray &line)
    {
        if (m_due > m_clock.elapsed())
            ++interruptions;
        if (line != readCommand) {
            say(line + (line.isEmpty() ? "" : "\r\nok") + "\r\nmag> ");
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
            // Past the time-out (one) and before the late rest's wait ends
            // (two); or past that and before the next command times out too.
            say(whole.mid(cut) + "mag> ", read.answer == Answer::LongPause ? 1250 : 750);
            break;
        case Answer::Silent:
            break;
        case Answer::MoreAfterPrompt:
            say(whole + "mag> ");
            // On a line of its own: a moment is no gap on a busy machine,
            // and glued to the prompt's line it would make that no prompt.
            say("\r\n" + transcript({"11", "11", "22", "22", "33", "33"}).mid(int(qstrlen(readCommand)) + 2) + "mag> ",
                10);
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
    void lateRestWaitedOut();
    void floodingAdapter();
    void misbehavingAdapter_data();
    void misbehavingAdapter();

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
    QTest::addColumn<int>("speed");

    QTest::newRow("115200") << 115200 << int(B115200);
    QTest::newRow("9600") << 9600 << int(B9600);
}

// The speed asked for, 8N1, no flow control.
void TestSerialAdapter::lineSettings()
{
    QFETCH(qint32, baud);
    QFETCH(int, speed);

    openLine(baud);
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    const int host = ::open(QFile::encodeName(m_link).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(host >= 0);
    termios line;
    QCOMPARE(::tcgetattr(host, &line), 0);
    ::close(host);
    QCOMPARE(int(::cfgetospeed(&line)), speed);
    QCOMPARE(int(::cfgetispeed(&line)), speed);
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(line.c_iflag & (IXON | IXOFF), tcflag_t(0));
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

    m_relay->plugIn();
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QVERIFY(hostSends("\r\n"));
    answer("\r\nI2C>");
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QVERIFY(hostSendsNothing());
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

QTEST_MAIN(TestSerialAdapter)
#include "tst_serialadapter.moc"
