// minihost's serial line with the test as the adapter at its far end: what
// goes out on the line, byte for byte, and what the host is told of what
// comes back. The relay keeps the line's name across an unplug.

#include "adapterprofile.h"
#include "busadapter.h"
#include "commands.h"
#include "boxcloser.h"
#include "fdio.h"
#include "hostwindow.h"
#include "statusparts.h"
#include "linerelay.h"
#include "pluginharness.h"
#include "pluginloading.h"
#include "programrun.h"
#include "runevents.h"
#include "script.h"
#include "portaccess.h"
#include "serialadapter.h"
#include "shard.h"
#include "simulatedadapter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <chrono>
#include <memory>
#include <pty.h>
#include <thread>
#include <utility>
#include <termios.h>
#include <unistd.h>

namespace {

// An adapter of another make than ours, played by the test at the line's
// far end: its prompt is "mag> " with no line end after it, its set-up
// commands are its own, and it echoes what it is sent (unless told not
// to). How it answers each Read or Test of the plug-in's is the test's to
// say, in the ways real adapters misbehave; it keeps the data bytes it
// answered each with, and every byte it wrote.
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
        // After the dump, the prompt with the same command's echo after it
        // on its line, then an older dump and the prompt: in one write, or
        // the first prompt in a write of its own.
        EchoAfterPrompt,
        EchoAfterPromptSplit,
        // The same, the prompt on a line of its own and the echo below it.
        EchoBelowPrompt,
        // The echo and dump, then the echo and the previous dump again.
        RepeatsPrevious,
        // The whole reply, echo included, after twice the time-out and more.
        Late,
        // The echo upper-cased, the reply whole.
        UpperEcho,
        // Three pieces 1,950 ms apart.
        Slow,
        // One endless line past the reply's bound, then the prompt.
        EndlessLine,
        // The banner and the prompt a moment after a whole reply, its
        // set-up forgotten; or the banner inside the reply.
        RestartAfter,
        RestartInside,
        // The line unplugged mid-reply, onHangUp's to do.
        HangUp,
        // Four seconds of output without a prompt first, past the bound;
        // what comes meanwhile waits inside the adapter.
        FloodFirst,
        // The whole reply, then the line unplugged 100 ms after its prompt,
        // onHangUp's to do.
        HangUpAfterPrompt,
        // A line of the reply begins with the prompt's text; the rest and
        // the real prompt follow at once.
        PromptText,
        // The whole reply, then a lone extra prompt on a line of its own.
        ExtraPrompt,
        // The reply whole, its prompt 750 ms after its last line; and the
        // same of the answer to the next line that is no Read or Test.
        LatePrompt,
    };
    struct Read
    {
        Answer answer;
        QStringList bytes;
        // A Test press: bytes holds configuration A's value.
        bool test = false;
    };

    FakeAdapter(int fd, const QList<Read> &reads, bool echo = true)
        : m_fd(fd), m_reads(reads), m_echo(echo), m_notifier(fd, QSocketNotifier::Read)
    {
        m_clock.start();
        m_writer.setSingleShot(true);
        m_writer.setTimerType(Qt::PreciseTimer);
        connect(&m_writer, &QTimer::timeout, this, &FakeAdapter::writeDue);
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            m_in += readAvailable(m_fd);
            for (int end; (end = m_in.indexOf('\r')) >= 0; m_in.remove(0, end + 1))
                take(m_in.left(end));
        });
    }
    ~FakeAdapter() override
    {
        if (m_slow.joinable())
            m_slow.join();
    }

    static AdapterProfile profile()
    {
        AdapterProfile profile;
        profile.lineEnding = QStringLiteral("\r");
        profile.greeting = QStringLiteral("\r");
        profile.commands = {{"format", {{"0", "set format hex"}}}, {"mode", {{"4", "set mode i2c"}}},
                            {"supply", {{"on", "power on"}}}, {"pullup", {{"on", "pullups on"}}}};
        profile.ending.echo = true;
        profile.ending.prompt = QRegularExpression(QStringLiteral("^mag> $"));
        profile.ending.banner = QRegularExpression(QStringLiteral("^MagBus v\\d"));
        // The pauses below fall half a time-out from each moment the host
        // acts on them, so that they keep their order on a busy machine.
        profile.ending.timeoutMs = 500;
        profile.ending.settleMs = 30;
        profile.ending.limitMs = 3000;
        return profile;
    }

    std::function<void()> onHangUp;
    // Ways a healthy adapter may differ: its set-up commands answered by
    // restating them on a line of their own; so many lines it does not know
    // passed over without a word; every echo twice (local echo at both ends); an
    // echo with white space after it.
    bool restates = false;
    int passesOver = 0;
    bool echoesTwice = false;
    QByteArray echoTail;
    // Every line the host sent.
    QByteArrayList heard;
    // The data bytes of each Read or Test answered, in the order they came.
    QList<QStringList> answered;
    // Lines that came while the adapter was still answering the last.
    int interruptions = 0;
    // Reads and Tests that came while the set-up was not whole.
    int withoutSetUp = 0;
    QByteArray written;
    // How its lines end.
    QByteArray lineEnd = "\r\n";

private:
    QByteArray transcript(const Read &read) const
    {
        const QString text = read.test ? testTranscript(QStringLiteral("READ: 0x%1 ACK").arg(read.bytes.value(0)))
                                       : readTranscript(dataLines(read.bytes));
        const QByteArray bytes = text.mid(4).toLatin1().replace('\n', lineEnd) + lineEnd;
        return echoOf(read.test ? testCommand : readCommand) + bytes.mid(bytes.indexOf(lineEnd) + lineEnd.size());
    }

    QByteArray echoOf(const QByteArray &line) const
    {
        return m_echo ? (line + echoTail + lineEnd).repeated(echoesTwice ? 2 : 1) : QByteArray();
    }

    void take(const QByteArray &line)
    {
        heard << line;
        if (m_due > m_clock.elapsed())
            ++interruptions;
        const bool test = line == testCommand;
        if (line != readCommand && !test) {
            const bool setUp = QByteArrayList{"set format hex", "set mode i2c", "power on", "pullups on"}.contains(line);
            if (setUp)
                m_setUp.insert(line);
            else if (passesOver > 0 && !line.isEmpty() && passesOver--)
                return;
            const QByteArray answer = line.isEmpty() ? QByteArray() : (restates && setUp ? line : "ok") + lineEnd;
            say(echoOf(line) + answer);
            say("mag> ", std::exchange(m_promptLate, false) ? 750 : 0);
            return;
        }
        if (m_setUp.size() < 4)
            ++withoutSetUp;
        const Read read = m_reads.value(answered.size(), {Answer::Whole, {"00", "00", "00", "00", "00", "00"}});
        const QStringList previous = answered.isEmpty() ? QStringList{"11", "11", "22", "22", "33", "33"} : answered.last();
        answered.append(read.bytes);
        const QByteArray whole = transcript(read);
        const QByteArray echo = echoOf(line);
        Read older = read;
        older.bytes = read.test ? QStringList{"10"} : QStringList{"11", "11", "22", "22", "33", "33"};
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
            // On a line of its own: a moment is no gap on a busy machine.
            say("\r\n" + transcript({Answer::Whole, {"11", "11", "22", "22", "33", "33"}}).mid(echo.size()) + "mag> ",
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
        case Answer::EchoAfterPrompt:
            say(whole + "mag> " + transcript(older) + "mag> ");
            break;
        case Answer::EchoAfterPromptSplit:
            say(whole + "mag> ");
            say(transcript(older) + "mag> ", 20);
            break;
        case Answer::EchoBelowPrompt:
            say(whole + "mag> \r\n" + transcript(older) + "mag> ");
            break;
        case Answer::RepeatsPrevious: {
            Read before = read;
            before.bytes = read.test ? older.bytes : previous;
            say(whole + transcript(before) + "mag> ");
            break;
        }
        case Answer::Late:
            say(whole + "mag> ", 2 * profile().ending.timeoutMs + 100);
            break;
        case Answer::UpperEcho:
            say(line.toUpper() + whole.mid(line.size()) + "mag> ");
            break;
        case Answer::Slow: {
            // From a thread of its own, on a clock of its own, so that the
            // gaps hold however busy the test's event loop is.
            const QByteArrayList pieces{whole.left(cut / 2), whole.mid(cut / 2, cut), whole.mid(cut / 2 + cut) + "mag> "};
            written += pieces.join();
            m_due = m_clock.elapsed() + 2 * 1950;
            if (m_slow.joinable())
                m_slow.join();
            m_slow = std::thread([fd = m_fd, pieces] {
                auto at = std::chrono::steady_clock::now();
                for (const QByteArray &piece : pieces) {
                    std::this_thread::sleep_until(at);
                    writeAll(fd, piece);
                    at += std::chrono::milliseconds(1950);
                }
            });
            break;
        }
        case Answer::EndlessLine:
            say(echo + "READ: ");
            for (int i = 0; i < 350; ++i)
                say("x", 10);
            say("\r\nmag> ");
            break;
        case Answer::RestartAfter:
            // In the same write as the prompt: a banner a moment later could
            // come, on a busy machine, after the next command had gone out
            // to the adapter as it was before it restarted.
            say(whole + "mag> \r\nMagBus v2.1 ready\r\nmag> ");
            m_setUp.clear();
            break;
        case Answer::RestartInside:
            say(whole.left(cut) + "MagBus v2.1 ready\r\nmag> ");
            m_setUp.clear();
            break;
        case Answer::FloodFirst:
            for (int i = 0; i < 400; ++i)
                say(QByteArray(78, 'x') + "\r\n", 10);
            say(whole + "mag> ");
            // A moment before what waited, so that it comes apart.
            say(QByteArray(), 50);
            break;
        case Answer::LatePrompt:
            say(whole);
            say("mag> ", 750);
            m_promptLate = true;
            break;
        case Answer::HangUp:
            say(whole.left(cut));
            m_setUp.clear();
            QTimer::singleShot(int(m_due - m_clock.elapsed()) + 50, this, [this] { onHangUp(); });
            break;
        case Answer::HangUpAfterPrompt:
            say(whole + "mag> ");
            m_setUp.clear();
            QTimer::singleShot(int(m_due - m_clock.elapsed()) + 100, this, [this] { onHangUp(); });
            break;
        case Answer::PromptText:
            say(whole.left(cut) + "mag> " + whole.mid(cut) + "mag> ");
            break;
        case Answer::ExtraPrompt:
            say(whole + "mag> \r\nmag> ");
            break;
        }
    }

    // Written this long after what was said before it, and always after it.
    void say(const QByteArray &bytes, int afterMs = 0)
    {
        written += bytes;
        m_due = qMax(m_due, m_clock.elapsed()) + afterMs;
        m_outbox.append({m_due, bytes});
        if (m_outbox.size() == 1)
            m_writer.start(int(qMax<qint64>(0, m_due - m_clock.elapsed())));
    }

    void writeDue()
    {
        while (!m_outbox.isEmpty() && m_outbox.first().first <= m_clock.elapsed())
            writeAll(m_fd, m_outbox.takeFirst().second);
        if (!m_outbox.isEmpty())
            m_writer.start(int(qMax<qint64>(0, m_outbox.first().first - m_clock.elapsed())));
    }

    int m_fd;
    QList<Read> m_reads;
    bool m_echo;
    QSocketNotifier m_notifier;
    QByteArray m_in;
    QElapsedTimer m_clock;
    qint64 m_due = 0;
    QList<QPair<qint64, QByteArray>> m_outbox;
    QTimer m_writer;
    QSet<QByteArray> m_setUp;
    bool m_promptLate = false;
    std::thread m_slow;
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
    void refusedSetting();
    void lockFiles_data();
    void lockFiles();
    void linkLocked();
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
    void floodingAdapter_data();
    void floodingAdapter();
    void misbehavingAdapter_data();
    void misbehavingAdapter();
    void inStep_data();
    void inStep();
    void replyLineEnds_data();
    void replyLineEnds();
    void scriptCutByLoss();
    void scriptOnARestatingAdapter_data();
    void scriptOnARestatingAdapter();
    void scriptsOneAfterAnother();
    void writtenAtOnce();
    void deviceLockedByItsOwnName();
    void floodsEachSaid();
    void unansweredSyncNamed();
    void promptInThePortAtTheTimeOut();
    void scriptTellsTheTruth_data();
    void scriptTellsTheTruth();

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
    if (!inThisShard())
        QSKIP("a row of another shard's");
    QVERIFY(m_folder.isValid());
    m_link = linkIn(m_folder, QStringLiteral("adapter"));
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
    if (m_adapterEnd >= 0)
        ::close(m_adapterEnd);
    m_adapterEnd = -1;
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

// A setting the port does not take is named. A pseudo-terminal takes no
// data bits but 8 (Linux refuses CS7 when nothing else changes).
void TestSerialAdapter::refusedSetting()
{
    openLine();
    const QString device = QFileInfo(m_link).canonicalFilePath();
    // Left as Qt sets it for 8N1: a new open changes the data bits alone.
    const int raw = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(raw >= 0);
    auto closeRaw = qScopeGuard([raw] { ::close(raw); });
    termios asQtSetsIt;
    {
        QSerialPort before(device);
        before.setBaudRate(115200);
        QVERIFY2(before.open(QIODevice::ReadWrite), qPrintable(before.errorString()));
        QCOMPARE(::tcgetattr(raw, &asQtSetsIt), 0);
    }
    QCOMPARE(::tcsetattr(raw, TCSANOW, &asQtSetsIt), 0);
    closeRaw.dismiss();
    ::close(raw);
    LineSettings settings;
    QVERIFY(LineSettings::parseFrame(QStringLiteral("7N1"), &settings));
    m_line->setLineSettings(settings);
    QString error;
    QVERIFY(!m_line->open(&error));
    QCOMPARE(error, QStringLiteral("cannot open %1: the port does not take 7 data bits: Invalid argument").arg(m_link));
    // No lock file is left behind: the line opens as it is.
    m_line->setLineSettings(LineSettings());
    QVERIFY2(m_line->open(&error), qPrintable(error));
}

// A lock file in /var/lock for the device, in each common form, of a
// process alive or ended: a live one is held whatever its age, and so is
// one from another machine; one of this machine whose process has ended is
// taken over, and that is said.
void TestSerialAdapter::lockFiles_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<int>("ageS");
    // {pid}: the holder's; {device}: the device's; empty when it opens.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("takenOver");

    const QByteArray qt = "{pid}\nminicom\n{host}\n";
    const QByteArray bare = "{pid10}\n";
    const QByteArray withUser = "{pid10} minicom root\n";
    // The running program is named, by its whole name, not the one the
    // lock file recorded.
    const QString running = QStringLiteral("in use by averyveryverylongsleeper (PID {pid})");
    QTest::newRow("Qt's, alive") << qt << true << 0 << running << QString();
    QTest::newRow("Qt's, alive, 31 s old") << qt << true << 31 << running << QString();
    QTest::newRow("Qt's, alive, an hour old") << qt << true << 3600 << running << QString();
    QTest::newRow("bare PID, alive") << bare << true << 0 << running << QString();
    QTest::newRow("PID, program and user, alive") << withUser << true << 0 << running << QString();
    QTest::newRow("Qt's, another machine's") << QByteArray("{pid}\nminicom\nbench7\n") << false << 0
                                             << QStringLiteral("in use by minicom (PID {pid} on bench7)") << QString();
    QTest::newRow("Qt's, ended") << qt << false << 0 << QString() << QStringLiteral("minicom (PID {pid})");
    QTest::newRow("bare PID, ended") << bare << false << 0 << QString() << QStringLiteral("a program (PID {pid})");
    QTest::newRow("PID, program and user, ended") << withUser << false << 0 << QString()
                                                  << QStringLiteral("minicom (PID {pid})");
    const QString noProcess = QStringLiteral("in use by another program (its lock file {lock} names no process)");
    QTest::newRow("no PID") << QByteArray("\n") << false << 0 << noProcess << QString();
    // Planted in the folder everyone may write: not followed.
    QTest::newRow("a link to a lock file") << QByteArray("link:{pid10}\n") << false << 0 << noProcess << QString();
}

void TestSerialAdapter::lockFiles()
{
    QFETCH(QByteArray, form);
    QFETCH(bool, alive);
    QFETCH(int, ageS);
    QFETCH(QString, refusal);
    QFETCH(QString, takenOver);

    // comm would keep 15 characters of this name.
    const QString sleeper = m_folder.filePath(QStringLiteral("averyveryverylongsleeper"));
    QFile::remove(sleeper);
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), sleeper));
    ChildProcess holder;
    holder.start(sleeper, {"600"});
    QVERIFY(holder.waitForStarted());
    const qint64 pid = holder.processId();
    const auto end = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    if (!alive) {
        holder.kill();
        QVERIFY(holder.waitForFinished());
    }
    openLine();
    const QString device = QFileInfo(m_link).canonicalFilePath();
    const QString lock = QStringLiteral("/var/lock/LCK..") + PortAccess::lockName(device.mid(5));
    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("{pid10}"), QStringLiteral("%1").arg(pid, 10))
            .replace(QLatin1String("{pid}"), QString::number(pid))
            .replace(QLatin1String("{host}"), QSysInfo::machineHostName())
            .replace(QLatin1String("{lock}"), lock);
    };
    const bool planted = form.startsWith("link:");
    const QByteArray written = fill(QString::fromLatin1(form.mid(planted ? 5 : 0))).toLatin1();
    if (planted) {
        QVERIFY(QFile::link(m_folder.filePath(QStringLiteral("planted")), lock));
        QFile file(m_folder.filePath(QStringLiteral("planted")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(written) == written.size());
    } else {
        QFile file(lock);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(lock));
        QCOMPARE(file.write(written), qint64(written.size()));
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageS), QFileDevice::FileModificationTime));
    }
    const auto removeLock = qScopeGuard([&] {
        if (planted) {
            QFile::remove(lock);
            return;
        }
        QFile file(lock);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == written)
            file.remove();
    });
    Console console(m_line.get());
    QString error;
    if (!refusal.isEmpty()) {
        QVERIFY(!m_line->open(&error));
        QCOMPARE(error, QStringLiteral("cannot open %1: %2").arg(m_link, fill(refusal)));
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
        return;
    }
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QVERIFY(hostSends("\r\n"));
    QCOMPARE(console.problems,
             QStringList{QStringLiteral("the lock file %1 of %2, which has ended, was taken over").arg(lock, fill(takenOver))});
    // The port's own lock file is there now.
    QFile file(lock);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());
}

// Opened by a link, the line is locked by the link's name too, for a tool
// that locks the name it was given; until the line is closed.
void TestSerialAdapter::linkLocked()
{
    openLine();
    const QString lock = QStringLiteral("/var/lock/LCK..") + QFileInfo(m_link).fileName();
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QFile file(lock);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QStringLiteral("%1\n%2\n%3\n")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QCoreApplication::applicationName(), QSysInfo::machineHostName())
                                 .toLocal8Bit());
    // Another host, given the same link, finds it held.
    SerialAdapter second(m_link, 115200, AdapterProfile::simulated());
    QVERIFY(!second.open(&error));
    QCOMPARE(error, QStringLiteral("cannot open %1: in use by tst_serialadapter (PID %2)")
                        .arg(m_link)
                        .arg(QCoreApplication::applicationPid()));
    m_line->close();
    QVERIFY(!QFile::exists(lock));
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
    QVERIFY(runEventsUntil([&] { return !m_line->isOpen() && console.text.contains(LineLostMark); }, 5000));
    QCOMPARE(console.outcomes, QList<Adapter::Outcome>{Adapter::Outcome::Lost});
    QCOMPARE(console.text, QStringLiteral("hello\n") + HeldBackMark + "\nstray\n" + LineLostMark + "\n");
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
    QVERIFY2(!console.text.contains("stray"), qPrintable(console.text));
    answer("[0x3C 0x0A][0x3D r]\r\nREAD: 0x48 NACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return console.text.contains("stray"); }, 5000));
    // The echo began a line of the adapter's, after what was held back: it
    // begins one in the console too, not the prompt's.
    QCOMPARE(console.text, QStringLiteral("\n[0x3D r]\nREAD: 0x10 NACK\nI2C>[0x3C 0x0A][0x3D r]\nREAD: 0x48 NACK\nI2C>\n")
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
    profile.ending.limitBytes = 64 << 20;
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
    QVERIFY(runEventsUntil([&] { return console.text.contains(HeldBackMark); }, 50000));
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
    QVERIFY(runEventsUntil([&] { return console.text.count(HeldBackMark) == 2; }, 5000));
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
    QCOMPARE(window.statusParts()->whole(), line);

    m_line->setFormat(0);
    QVERIFY(hostSends("format 0\r\n"));
    QCOMPARE(window.statusParts()->whole(), line + " | Sent: format 0 | Waiting: 1");
    m_line->setMode(4);
    QCOMPARE(window.statusParts()->whole(), line + " | Sent: format 0 | Waiting: 2");
    answer("format 0\r\nFormat: hex (0)\r\nI2C>");
    QVERIFY(hostSends("mode 4\r\n"));
    QCOMPARE(m_line->statusText(), line + " | Sent: format 0, mode 4 | Waiting: 1");
    answer("mode 4\r\nMode: I2C (4)\r\nI2C>");
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QCOMPARE(window.statusParts()->whole(), line + " | Sent: format 0, mode 4");

    m_line->setFormat(1);
    QVERIFY(hostSends("format 1\r\n"));
    answer("format 1\r\nFormat: decimal (1)\r\nI2C>");
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QCOMPARE(window.statusParts()->whole(), line + " | Sent: format 1, mode 4");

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
// the next command waits until it is over; then a sync line goes out, and
// the command only once its echo is back.
void TestSerialAdapter::lateRestWaitedOut()
{
    openLine(115200, QStringLiteral("\r\n"), 200);
    QVERIFY(greet());
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    QSignalSpy problems(m_line.get(), &Adapter::problem);
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("[0x3D r]\r\nWRI");
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 5000));
    m_line->send(QStringLiteral("[0x3C 0x00]"));
    answer("TE: 0x3D ACK\r\n");
    QVERIFY(hostSendsNothing());
    answer("I2C>");
    QVERIFY(hostSends("sync 1\r\n"));
    answer("sync 1\r\nSyntax error at column 1 (help lists the commands)\r\n");
    QVERIFY(hostSendsNothing());
    answer("I2C>");
    QVERIFY(hostSends("[0x3C 0x00]\r\n"));
    answer("[0x3C 0x00]\r\nWRITE: 0x3C ACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return replies.count() == 2; }, 5000));
    QCOMPARE(replies.at(1).at(0).toString(), QStringLiteral("[0x3C 0x00]\nWRITE: 0x3C ACK\nI2C>"));
    QCOMPARE(replies.at(1).at(1).value<Adapter::Outcome>(), Adapter::Outcome::Complete);
    QStringList said;
    for (const QList<QVariant> &problem : std::as_const(problems))
        said << problem.at(0).toString();
    QCOMPARE(said.filter(QStringLiteral("out of step")),
             QStringList{"the adapter was out of step: minihost waited until it answered \"sync 1\", then sent "
                         "\"[0x3C 0x00]\""});
    // The cut line's rest is not joined to it: a mark line stands between.
    QCOMPARE(replies.at(0).at(0).toString(), QStringLiteral("[0x3D r]\nWRI"));
}

// An adapter left streaming, with no prompt and no pause: every command
// still reaches it, each after the reply's bound at the latest, in time or
// in bytes, a sync line before each but the first, and the host says once
// that it never went quiet. Once it stops, all is well.
void TestSerialAdapter::floodingAdapter_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<qint64>("limitBytes");

    QTest::newRow("bound in time") << 300 << qint64(64 << 20);
    // The time bound alone would hold each command for a minute.
    QTest::newRow("bound in bytes") << 60000 << qint64(65536);
}

void TestSerialAdapter::floodingAdapter()
{
    QFETCH(int, limitMs);
    QFETCH(qint64, limitBytes);

    AdapterProfile profile = AdapterProfile::simulated();
    profile.ending.limitMs = limitMs;
    profile.ending.limitBytes = limitBytes;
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

    const QByteArrayList commands{"", "format 0", "mode 4", "supply on", "pullup on", "[0x3D r]"};
    QByteArray got;
    QVERIFY(runEventsUntil(
        [&] {
            got += readAvailable(m_adapterEnd);
            return got.endsWith("[0x3D r]\r\n");
        },
        60000));
    flood.stop();
    // Each command once and in order, a sync line with a token of its own
    // before each after the first.
    QByteArrayList sent = got.split('\n');
    sent.removeLast();
    QCOMPARE(sent.size(), 2 * commands.size() - 1);
    for (int i = 0; i < sent.size(); ++i) {
        const QByteArray expected = i % 2 ? "sync " + QByteArray::number((i + 1) / 2) : commands.at(i / 2);
        QCOMPARE(sent.at(i), expected + '\r');
    }
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 5000));
    QCOMPARE(replies.at(0).at(1).value<Adapter::Outcome>(), Adapter::Outcome::TimedOut);
    const QStringList said = [&] {
        QStringList messages;
        for (const QList<QVariant> &problem : problems)
            messages << problem.at(0).toString();
        return messages;
    }();
    QCOMPARE(said.filter("never went quiet").size(), 1);
    QVERIFY2(said.contains(QStringLiteral("the adapter never went quiet: the opening line ran past %1 ms or %2 "
                                          "bytes; the next command goes out anyway")
                               .arg(limitMs)
                               .arg(limitBytes)),
             qPrintable(said.join('\n')));
    // The opening line's failure is said once, by that message alone.
    QCOMPARE(said.filter("opening line").size(), 1);

    // The flood over, the line is quiet again and answers as it should,
    // once the last sync's token is back.
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 15000));
    m_line->send(QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QVERIFY(hostSends("sync 6\r\n"));
    answer("sync 6\r\nSyntax error at column 1 (help lists the commands)\r\nI2C>");
    QVERIFY(hostSends("[0x3C 0x0A][0x3D r]\r\n"));
    answer("[0x3C 0x0A][0x3D r]\r\nREAD: 0x48 NACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return replies.count() == 2; }, 5000));
    QCOMPARE(replies.at(1).at(0).toString(), QStringLiteral("[0x3C 0x0A][0x3D r]\nREAD: 0x48 NACK\nI2C>"));
    QCOMPARE(replies.at(1).at(1).value<Adapter::Outcome>(), Adapter::Outcome::Complete);
}

void TestSerialAdapter::misbehavingAdapter_data()
{
    using Answer = FakeAdapter::Answer;
    using Reads = QList<FakeAdapter::Read>;
    QTest::addColumn<Reads>("reads");
    // Whether the adapter echoes, and the profile's bounds.
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<qint64>("limitBytes");
    QTest::addColumn<int>("interruptions");
    // Whether the console shows output held back while a Read waited: yes
    // (1), no (0), or either, as the moment of the next press falls (-1).
    QTest::addColumn<int>("heldBack");
    // What the host must have said, in part.
    QTest::addColumn<QStringList>("said");

    const QStringList a{"01", "02", "03", "04", "05", "06"};
    const QStringList b{"FF", "FE", "00", "7F", "F0", "01"};
    const QStringList c{"00", "82", "FE", "FC", "01", "86"};
    const qint64 bytes = 65536;
    const QString outOfStep = QStringLiteral("the adapter was out of step: minihost waited until it answered");
    QTest::newRow("a pause past the time-out, then silence")
        << Reads{{Answer::PauseInside, a}, {Answer::Silent, {}}, {Answer::Whole, c}} << true << 500 << bytes << 0 << 1
        << QStringList{outOfStep};
    QTest::newRow("a pause past the late rest's wait, then silence")
        << Reads{{Answer::LongPause, a}, {Answer::Silent, {}}, {Answer::Whole, c}} << true << 500 << bytes << 1 << 1
        << QStringList{outOfStep};
    QTest::newRow("more output after the prompt")
        << Reads{{Answer::MoreAfterPrompt, a}, {Answer::Whole, b}, {Answer::Whole, c}} << true << 500 << bytes << 0
        << -1 << QStringList{};
    QTest::newRow("the prompt inside a reply")
        << Reads{{Answer::PromptInside, a}, {Answer::Whole, b}, {Answer::PromptInside, c}, {Answer::Whole, a}} << true
        << 500 << bytes << 0 << -1 << QStringList{};
    QTest::newRow("a reply slower than the time-out")
        << Reads{{Answer::Trickle, a}, {Answer::Trickle, b}, {Answer::Whole, c}} << true << 500 << bytes << 0 << 0
        << QStringList{};
    // A Test whose configuration A holds 0x18, an older dump with 0x10
    // after it: no confirmation, however the line splits the prompt.
    for (const auto &[name, answer] : {std::pair{"the prompt and the echo again in one piece", Answer::EchoAfterPrompt},
                                       std::pair{"the prompt, then the echo again", Answer::EchoAfterPromptSplit},
                                       std::pair{"a prompt line, then the echo again", Answer::EchoBelowPrompt}}) {
        // Split, the older dump may come after the line has settled, and
        // then before the next command's echo: as output, nothing to say.
        const QStringList said = answer == Answer::EchoAfterPromptSplit ? QStringList{} : QStringList{outOfStep};
        QTest::addRow("Test: %s", name) << Reads{{answer, {"18"}, true}, {Answer::Whole, b}} << true << 500 << bytes
                                        << 0 << -1 << said;
        QTest::addRow("Test confirmed: %s", name)
            << Reads{{answer, {"10"}, true}, {Answer::Whole, b}} << true << 500 << bytes << 0 << -1 << said;
        QTest::addRow("Read: %s", name) << Reads{{Answer::Whole, a}, {answer, b}, {Answer::Whole, c}} << true << 500
                                        << bytes << 0 << -1 << said;
    }
    QTest::newRow("the echo and the previous Read's bytes again")
        << Reads{{Answer::Whole, a}, {Answer::Whole, b}, {Answer::RepeatsPrevious, c}, {Answer::Whole, a}} << true << 500
        << bytes << 0 << -1 << QStringList{"the adapter is out of step", outOfStep};
    QTest::newRow("a whole reply after twice the time-out")
        << Reads{{Answer::Whole, a}, {Answer::Late, b}, {Answer::Whole, c}, {Answer::Late, a}, {Answer::Whole, b}}
        << true << 500 << bytes << -1 << -1 << QStringList{"its echo never came", outOfStep};
    QTest::newRow("an echo upper-cased")
        << Reads{{Answer::UpperEcho, a}, {Answer::Whole, b}} << true << 500 << bytes << 0 << -1
        << QStringList{QStringLiteral("no reply to \"%1\": its echo never came, and the profile's \"echo\" is true")
                           .arg(readCommand)};
    QTest::newRow("bytes 1,950 ms apart, a time-out of 2,000 ms")
        << Reads{{Answer::Slow, a}, {Answer::Whole, b}} << true << 2000 << bytes << 0 << 0 << QStringList{};
    QTest::newRow("a line past the reply's bound")
        << Reads{{Answer::EndlessLine, a}, {Answer::Whole, b}, {Answer::Whole, c}} << true << 500 << bytes << -1 << 1
        << QStringList{"the adapter never went quiet"};
    QTest::newRow("no echo, a reply past the bound in bytes")
        << Reads{{Answer::EndlessLine, a}, {Answer::Whole, b}, {Answer::Whole, c}} << false << 500 << qint64(256) << -1
        << -1 << QStringList{"that it is in step again cannot be proven", "the adapter never went quiet"};
    QTest::newRow("commands queued behind a flood past the bound")
        << Reads{{Answer::FloodFirst, a}, {Answer::Whole, b}, {Answer::Whole, c}} << true << 500 << bytes << -1 << 1
        << QStringList{"the adapter never went quiet", outOfStep};
    QTest::newRow("a restart after a reply")
        << Reads{{Answer::RestartAfter, a}, {Answer::Whole, b}, {Answer::Whole, c}} << true << 500 << bytes << 0 << -1
        << QStringList{"the adapter restarted (it printed \"MagBus v2.1 ready\" unasked)"};
    QTest::newRow("a restart inside a reply")
        << Reads{{Answer::RestartInside, a}, {Answer::Whole, b}, {Answer::Whole, c}} << true << 500 << bytes << 0 << -1
        << QStringList{"the adapter restarted", "the adapter is out of step"};
}

// The plug-in in minihost's window, Read pressed as soon as the last one's
// reply is in: each Read shows the bytes the adapter answered that very
// Read with, when that answer was whole, and nothing new otherwise; a Test
// confirms only its own configuration A; every Read reaches the adapter
// once, set up, and none while the adapter is still answering, unless the
// adapter was silent past every wait.
void TestSerialAdapter::misbehavingAdapter()
{
    using Answer = FakeAdapter::Answer;
    QFETCH(QList<FakeAdapter::Read>, reads);
    QFETCH(bool, echo);
    QFETCH(int, timeoutMs);
    QFETCH(qint64, limitBytes);
    QFETCH(int, interruptions);
    QFETCH(int, heldBack);
    QFETCH(QStringList, said);

    FakeAdapter adapter(m_adapterEnd, reads, echo);
    AdapterProfile profile = FakeAdapter::profile();
    profile.ending.echo = echo;
    profile.ending.timeoutMs = timeoutMs;
    profile.ending.limitBytes = limitBytes;
    profile.ending.limitMs = qMax(profile.ending.limitMs, 3 * timeoutMs);
    // What the fake writes a moment after its prompt comes while the line
    // settles, however late a busy machine lets its timer fire: after the
    // settle, an old dump with the echo of a command sent again is a reply
    // to any host.
    profile.ending.settleMs = 150;
    m_line.reset(new SerialAdapter(m_link, 115200, profile));
    QStringList problems;
    // What the status bar says when a restart is told of: no set-up sent.
    QStringList statusAtRestart;
    connect(m_line.get(), &Adapter::problem, this, [&](const QString &message) {
        problems << message;
        if (message.startsWith(QLatin1String("the adapter restarted (")))
            statusAtRestart << m_line->statusText();
    });
    DebugLog log;
    BoxCloser boxes;
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    TollvanePlugin *plugin = loadPlugin();
    QVERIFY(plugin);
    HostWindow window(m_line.get(), {plugin});
    window.pluginToggle()->setChecked(true);
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 5000));
    QSignalSpy replies(m_line.get(), &Adapter::reply);

    // Whether the reading shows that press's own bytes, and how the reply
    // ended.
    const auto own = [echo](Answer answer) {
        return QList<Answer>{Answer::Whole,           Answer::MoreAfterPrompt, Answer::Trickle,
                             Answer::EchoAfterPrompt, Answer::EchoAfterPromptSplit, Answer::EchoBelowPrompt,
                             Answer::RepeatsPrevious, Answer::Slow,            Answer::RestartAfter}
                   .contains(answer)
               && echo;
    };
    const auto complete = [&](Answer answer) {
        return own(answer) && answer != Answer::RepeatsPrevious ? true : answer == Answer::PromptInside;
    };
    for (int i = 0; i < reads.size(); ++i) {
        const QStringList before = readings(controlDialog());
        const int boxesBefore = boxes.boxes.size();
        press(controlDialog(), reads[i].test ? "btnTest" : "btnRead");
        QVERIFY(runEventsUntil([&] { return replies.count() == i + 1; }, 20000));
        if (reads[i].test) {
            QCOMPARE(readings(controlDialog()), before);
            QCOMPARE(boxes.boxes.size() - boxesBefore, reads[i].bytes.value(0) == QLatin1String("10") ? 1 : 0);
        } else if (echo) {
            QCOMPARE(readings(controlDialog()), own(reads[i].answer) ? shownFor(reads[i].bytes) : before);
        } else {
            // Without echo, a reading is this press's or nothing new.
            const QStringList shown = readings(controlDialog());
            QVERIFY2(shown == before || shown == shownFor(reads[i].bytes), qPrintable(shown.join(' ')));
        }
        if (echo)
            QCOMPARE(replies.at(i).at(1).value<Adapter::Outcome>(),
                     complete(reads[i].answer) ? Adapter::Outcome::Complete : Adapter::Outcome::TimedOut);
    }
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 20000));
    if (interruptions >= 0)
        QCOMPARE(adapter.interruptions, interruptions);
    QCOMPARE(adapter.withoutSetUp, 0);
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
    for (const char *line : {"WRITE: 0x3D NACK", "READ: 0x00 NACK", "MagBus", "ok"})
        QCOMPARE(console.count(QLatin1String(line)), QString::fromLatin1(adapter.written).count(QLatin1String(line)));
    // Nothing joined: a command's echo begins its line, after the prompt.
    for (const QString &line : console.split('\n')) {
        if (line.contains(QLatin1String(readCommand)))
            QVERIFY2(line == QLatin1String(readCommand) || line == QStringLiteral("mag> ") + readCommand,
                     qPrintable(line));
    }
    QCOMPARE(adapter.answered.size(), reads.size());
    for (int i = 0; i < reads.size(); ++i)
        QCOMPARE(adapter.answered[i], reads[i].bytes);
    for (const QString &message : std::as_const(said))
        QVERIFY2(!problems.filter(message).isEmpty(), qPrintable(problems.join('\n')));
    for (const QString &status : std::as_const(statusAtRestart))
        QVERIFY2(!status.contains(QLatin1String("Sent:")), qPrintable(status));
    window.pluginToggle()->setChecked(false);
}

enum Manner { Plain = 0, Restates = 1, PassesOver = 2, EchoesTwice = 4, EchoSpace = 8, PassesOverThrice = 16 };

// An adapter healthy in its own way, or falling out of step once and then
// behaving: no press shows another press's bytes, none after the fault
// (from the press given on) misses its own, and the host says just what
// the row says, each message once.
void TestSerialAdapter::inStep_data()
{
    using Answer = FakeAdapter::Answer;
    using Reads = QList<FakeAdapter::Read>;
    QTest::addColumn<Reads>("reads");
    // Whether the adapter echoes, and whether its profile says so.
    QTest::addColumn<bool>("echoes");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("manner");
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<QString>("banner");
    // The press from which on each shows its own bytes, whole.
    QTest::addColumn<int>("ownFrom");
    // Said once each; never said; the most sync lines sent.
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("unsaid");
    QTest::addColumn<int>("syncs");

    const QStringList a{"01", "02", "03", "04", "05", "06"};
    const QStringList b{"FF", "FE", "00", "7F", "F0", "01"};
    const QStringList c{"00", "82", "FE", "FC", "01", "86"};
    const Reads healthy{{Answer::Whole, {"18"}, true}, {Answer::Whole, a}, {Answer::Whole, b}, {Answer::Whole, c}};
    const QStringList none{"out of step", "cut short", "echo", "restarted", "no complete reply", "sync"};
    const QString back = QStringLiteral("the adapter was out of step: minihost waited until it answered");
    const QString deaf = QStringLiteral("the adapter does not answer the profile's \"sync\" line");
    const QString out = QStringLiteral("the adapter is out of step and did not answer");

    // A set-up confirmed by restating it is the adapter's answer: the
    // reply's last line before the prompt.
    QTest::newRow("restated set-up, echo") << healthy << true << true << int(Restates) << 0 << QString() << 0
                                           << QStringList{} << none << 0;
    QTest::newRow("restated set-up, no echo") << healthy << false << false << int(Restates) << 0 << QString() << 0
                                              << QStringList{} << QStringList{"out of step", "echo"} << 0;
    QTest::newRow("set-up answered ok, echo") << healthy << true << true << int(Plain) << 0 << QString() << 0
                                              << QStringList{} << none << 0;
    QTest::newRow("an echo with a space after it") << healthy << true << true << int(EchoSpace) << 0 << QString()
                                                   << 0 << QStringList{} << none << 0;
    QTest::newRow("the echo twice") << healthy << true << true << int(EchoesTwice) << 0 << QString() << 0
                                    << QStringList{"echoed \"set format hex\" twice: local echo is on at both ends"}
                                    << QStringList{"out of step", "cut short"} << 0;
    // A banner that the Read's echo matches is never the adapter's start.
    QTest::newRow("a banner the echo matches")
        << healthy << true << true << int(Plain) << 0 << QStringLiteral("0x3D r{6}") << 0 << QStringList{} << none << 0;

    // One reply goes wrong, and the sync line is passed over: tried three
    // times, then the slower path, said once; the next press is whole.
    const Reads fault{{Answer::Whole, a}, {Answer::Silent, {}}, {Answer::Whole, b}, {Answer::Whole, c},
                      {Answer::Whole, a}};
    for (const bool echo : {true, false}) {
        const char *kind = echo ? "echo" : "no echo";
        QTest::addRow("the sync passed over, %s", kind)
            << fault << echo << echo << int(PassesOver) << 0 << QString() << 2 << QStringList{deaf, out}
            << QStringList{"cut short", back} << 3;
        QTest::addRow("the sync answered, %s", kind)
            << fault << echo << echo << int(Plain) << 0 << QString() << 2 << QStringList{back} << QStringList{"cut short", deaf}
            << 1;
        // Without echo the sync's answer is a prompt, then quiet; a late
        // prompt is the late rest of its reply. The sync's own prompt late
        // too, the sync goes again, once.
        QTest::addRow("a late prompt, %s", kind)
            << Reads{{Answer::Whole, a}, {Answer::LatePrompt, b}, {Answer::Whole, c}, {Answer::Whole, a},
                     {Answer::Whole, b}}
            << echo << echo << int(Plain) << 0 << QString() << 2 << QStringList{back} << QStringList{"cut short", deaf} << 2;
        QTest::addRow("a late prompt, the sync passed over, %s", kind)
            << Reads{{Answer::Whole, a}, {Answer::LatePrompt, b}, {Answer::Whole, c}, {Answer::Whole, a},
                     {Answer::Whole, b}}
            << echo << echo << int(PassesOver) << 0 << QString() << 2 << QStringList{deaf, out} << QStringList{"cut short"}
            << 3;
    }
    // On the slower path the tenth command's sync is answered: back in step.
    Reads many = fault;
    for (int i = 0; i < 10; ++i)
        many << FakeAdapter::Read{Answer::Whole, i % 2 ? a : c};
    QTest::newRow("the sync passed over three times") << many << true << true << int(PassesOverThrice) << 0 << QString()
                                                      << 2 << QStringList{deaf, out, back} << QStringList{"cut short"}
                                                      << 4;
    QTest::newRow("quiet profile: a pause inside a reply")
        << Reads{{Answer::Whole, a}, {Answer::PauseInside, b}, {Answer::Whole, c}, {Answer::Whole, a}} << true << true
        << int(Plain) << 300 << QString() << 3 << QStringList{} << QStringList{deaf} << 1;

    // An adapter that echoes behind a profile that says it does not: found
    // by the set-up's replies, said once, and its repeats caught.
    const QString echoes = QStringLiteral("the profile should say \"echo\": true");
    for (const auto &[name, answer] : {std::pair{"the prompt and the echo again", Answer::EchoAfterPrompt},
                                       std::pair{"a prompt line, then the echo again", Answer::EchoBelowPrompt},
                                       std::pair{"the echo again, no prompt between", Answer::RepeatsPrevious}}) {
        QTest::addRow("unexpected echo, Test: %s", name)
            << Reads{{answer, {"18"}, true}, {Answer::Whole, b}, {Answer::Whole, c}} << true << false << int(Plain)
            << 0 << QString() << 1 << QStringList{echoes} << QStringList{deaf} << 1;
        QTest::addRow("unexpected echo, Read: %s", name)
            << Reads{{Answer::Whole, a}, {Answer::Whole, b}, {answer, c}, {Answer::Whole, a}, {Answer::Whole, b}}
            << true << false << int(Plain) << 0 << QString() << 3 << QStringList{echoes} << QStringList{deaf} << 1;
    }
    QTest::newRow("unexpected echo, healthy") << healthy << true << false << int(Plain) << 0 << QString() << 0
                                              << QStringList{echoes} << QStringList{"out of step"} << 0;
}

void TestSerialAdapter::inStep()
{
    QFETCH(QList<FakeAdapter::Read>, reads);
    QFETCH(bool, echoes);
    QFETCH(bool, echo);
    QFETCH(int, manner);
    QFETCH(int, quietMs);
    QFETCH(QString, banner);
    QFETCH(int, ownFrom);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);
    QFETCH(int, syncs);

    FakeAdapter adapter(m_adapterEnd, reads, echoes);
    adapter.restates = manner & Restates;
    adapter.passesOver = manner & PassesOver ? 1000 : manner & PassesOverThrice ? 3 : 0;
    adapter.echoesTwice = manner & EchoesTwice;
    adapter.echoTail = manner & EchoSpace ? " " : "";
    AdapterProfile profile = FakeAdapter::profile();
    profile.ending.echo = echo;
    profile.ending.settleMs = 150;
    if (quietMs > 0) {
        profile.ending.prompt = QRegularExpression();
        profile.ending.quietMs = quietMs;
    }
    if (!banner.isEmpty())
        profile.ending.banner = QRegularExpression(banner);
    m_line.reset(new SerialAdapter(m_link, 115200, profile));
    QStringList problems;
    connect(m_line.get(), &Adapter::problem, this, [&](const QString &message) { problems << message; });
    DebugLog log;
    BoxCloser boxes;
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    TollvanePlugin *plugin = loadPlugin();
    QVERIFY(plugin);
    HostWindow window(m_line.get(), {plugin});
    window.pluginToggle()->setChecked(true);
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 20000));
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    // Presses that showed their own bytes whole, and those that showed
    // another's (or confirmed a Test not their own).
    QList<int> own, foreign;
    for (int i = 0; i < reads.size(); ++i) {
        const QStringList before = readings(controlDialog());
        const int boxesBefore = boxes.boxes.size();
        press(controlDialog(), reads[i].test ? "btnTest" : "btnRead");
        QVERIFY2(runEventsUntil([&] { return replies.count() == i + 1; }, 20000),
                 qPrintable(QStringLiteral("press %1: %2").arg(i).arg(problems.join('\n'))));
        const QStringList shown = readings(controlDialog());
        const bool whole = replies.at(i).at(1).value<Adapter::Outcome>() == Adapter::Outcome::Complete;
        const bool confirmed = boxes.boxes.size() > boxesBefore;
        if (reads[i].test) {
            if (shown != before || confirmed != (whole && reads[i].bytes.value(0) == QLatin1String("10")))
                foreign << i;
            else if (whole)
                own << i;
        } else if (shown != before && shown != shownFor(reads[i].bytes)) {
            foreign << i;
        } else if (whole && shown == shownFor(reads[i].bytes)) {
            own << i;
        }
    }
    QByteArrayList sent = adapter.heard;
    sent.erase(std::remove_if(sent.begin(), sent.end(), [](const QByteArray &line) { return !line.startsWith("sync "); }),
               sent.end());
    const auto listed = [](const QList<int> &presses) {
        QStringList names;
        for (const int press : presses)
            names << QString::number(press + 1);
        return names.join(',');
    };
    // Past the debug log: the row's figures.
    std::fprintf(stderr, "presses %lld: own %s; another's %s; %lld sync line(s); %lld message(s):\n%s\n", qint64(reads.size()),
          qPrintable(listed(own)), qPrintable(listed(foreign)), qint64(sent.size()), qint64(problems.size()),
          qPrintable(problems.join('\n')));
    QVERIFY2(foreign.isEmpty(), qPrintable(listed(foreign)));
    for (int i = ownFrom; i < reads.size(); ++i)
        QVERIFY2(own.contains(i), qPrintable(QStringLiteral("press %1").arg(i + 1)));
    QVERIFY(runEventsUntil([this] { return !m_line->busy(); }, 20000));
    QCOMPARE(adapter.withoutSetUp, 0);
    QCOMPARE(adapter.answered.size(), reads.size());
    for (const QString &message : std::as_const(said))
        QVERIFY2(problems.filter(message).size() == 1, qPrintable(message + ":\n" + problems.join('\n')));
    for (const QString &message : std::as_const(unsaid))
        QVERIFY2(problems.filter(message).isEmpty(), qPrintable(message + ":\n" + problems.join('\n')));
    QVERIFY2(sent.size() <= syncs, sent.join(", ").constData());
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

// A script whose reply the line's loss cut short exits 1, though the line
// came back and the next command got its whole reply.
void TestSerialAdapter::scriptCutByLoss()
{
    using Answer = FakeAdapter::Answer;
    const QStringList b{"FF", "FE", "00", "7F", "F0", "01"};
    FakeAdapter adapter(m_adapterEnd, {{Answer::HangUp, {"01", "02", "03", "04", "05", "06"}}, {Answer::Whole, b}});
    adapter.onHangUp = [this] {
        m_relay->unplug();
        QTimer::singleShot(300, m_relay.get(), &LineRelay::plugIn);
    };
    m_line.reset(new SerialAdapter(m_link, 115200, FakeAdapter::profile()));
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QFile script(m_folder.filePath(QStringLiteral("script")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QByteArray(readCommand) + '\n' + readCommand + '\n');
    script.close();
    QCOMPARE(runScript(*m_line, script.fileName(), 1), 1);
    QCOMPARE(replies.count(), 2);
    QCOMPARE(replies.at(0).at(1).value<Adapter::Outcome>(), Adapter::Outcome::Lost);
    QCOMPARE(replies.at(1).at(1).value<Adapter::Outcome>(), Adapter::Outcome::Complete);
    QVERIFY(replies.at(1).at(0).toString().contains(dataLines(b).join('\n')));
    QCOMPARE(adapter.withoutSetUp, 0);
}

void TestSerialAdapter::scriptOnARestatingAdapter_data()
{
    QTest::addColumn<bool>("restates");

    QTest::newRow("restating its set-up") << true;
    QTest::newRow("answering ok") << false;
}

// A script of the set-up and four Reads on an adapter that confirms its
// set-up by restating it, and on its healthy twin: every reply whole, no sync line,
// nothing said, exit 0.
void TestSerialAdapter::scriptOnARestatingAdapter()
{
    QFETCH(bool, restates);

    FakeAdapter adapter(m_adapterEnd, {});
    adapter.restates = restates;
    m_line.reset(new SerialAdapter(m_link, 115200, FakeAdapter::profile()));
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    QSignalSpy problems(m_line.get(), &Adapter::problem);
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    QFile script(m_folder.filePath(QStringLiteral("script")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("set format hex\nset mode i2c\npower on\npullups on\n" + (QByteArray(readCommand) + '\n').repeated(4));
    script.close();
    QCOMPARE(runScript(*m_line, script.fileName(), 0), 0);
    QCOMPARE(replies.count(), 8);
    for (const QList<QVariant> &reply : std::as_const(replies))
        QCOMPARE(reply.at(1).value<Adapter::Outcome>(), Adapter::Outcome::Complete);
    QCOMPARE(problems.count(), 0);
    QVERIFY(!adapter.heard.join('\n').contains("sync"));
    QCOMPARE(adapter.withoutSetUp, 0);
}

// Two scripts run one after the other on one adapter: the first's run is
// gone, and only the second hears of the adapter's replies.
void TestSerialAdapter::scriptsOneAfterAnother()
{
    BusAdapter bus;
    SimulatedAdapter simulated(&bus);
    QFile script(m_folder.filePath(QStringLiteral("identify")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("[0x3C 0x0A][0x3D rrr]\n");
    script.close();
    // What each run prints, standard output sent to a file meanwhile.
    const auto printed = [&](const QString &name) {
        QFile out(m_folder.filePath(name));
        if (!out.open(QIODevice::WriteOnly))
            return QByteArray("cannot write ") + name.toLatin1();
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(out.handle(), STDOUT_FILENO);
        const int code = runScript(simulated, script.fileName(), 0);
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        out.close();
        out.open(QIODevice::ReadOnly);
        return QByteArray::number(code) + ' ' + out.readAll();
    };
    const QByteArray first = printed(QStringLiteral("first"));
    QVERIFY2(first.startsWith("0 ") && first.contains("READ: 0x33 NACK"), first.constData());
    const QByteArray second = printed(QStringLiteral("second"));
    QVERIFY2(second.startsWith("0 "), second.constData());
    QCOMPARE(second.count("READ: 0x33 NACK"), 1);
}

// What goes out is on the line when the call that sends it returns, not
// after the event loop's next pass, where a window's repaint may come
// first and hold the command back.
void TestSerialAdapter::writtenAtOnce()
{
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    char path[256] = {};
    QCOMPARE(::openpty(&master, &slave, path, &raw, nullptr), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    {
        SerialAdapter line(QString::fromLocal8Bit(path), 115200, FakeAdapter::profile());
        QString error;
        QVERIFY2(line.open(&error), qPrintable(error));
        QCOMPARE(readAvailable(master), QByteArray("\r"));
    }
    ::close(slave);
    ::close(master);
}

// Two floods past the bound in bytes, a whole reply between them: the
// whole reply makes the second flood news again, and each is said.
void TestSerialAdapter::floodsEachSaid()
{
    AdapterProfile profile = AdapterProfile::simulated();
    profile.ending.limitBytes = 4096;
    profile.ending.limitMs = 60000;
    m_line.reset(new SerialAdapter(m_link, 115200, profile));
    QVERIFY(greet());
    Console console(m_line.get());
    const QByteArray flood = (QByteArray(78, 'x') + "\r\n").repeated(80);
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("[0x3D r]\r\n" + flood);
    QVERIFY(runEventsUntil([&] { return console.outcomes.size() == 1 && !m_line->busy(); }, 5000));
    m_line->send(QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QVERIFY(hostSends("sync 1\r\n"));
    answer("sync 1\r\nSyntax error at column 1 (help lists the commands)\r\nI2C>");
    QVERIFY(hostSends("[0x3C 0x0A][0x3D r]\r\n"));
    answer("[0x3C 0x0A][0x3D r]\r\nREAD: 0x48 NACK\r\nI2C>");
    QVERIFY(runEventsUntil([&] { return console.outcomes.size() == 2 && !m_line->busy(); }, 5000));
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("[0x3D r]\r\n" + flood);
    QVERIFY(runEventsUntil([&] { return console.outcomes.size() == 3; }, 5000));
    QCOMPARE(console.outcomes, (QList<Adapter::Outcome>{Adapter::Outcome::TimedOut, Adapter::Outcome::Complete,
                                                         Adapter::Outcome::TimedOut}));
    const QString said = QStringLiteral("the adapter never went quiet: \"[0x3D r]\" ran past 60000 ms or 4096 bytes");
    QCOMPARE(console.problems.filter(said).size(), 2);
}

// A sync line the adapter never answers is named, token and all: the user
// learns what the adapter was asked.
void TestSerialAdapter::unansweredSyncNamed()
{
    openLine(115200, QStringLiteral("\r\n"), 200);
    QVERIFY(greet());
    Console console(m_line.get());
    m_line->send(QStringLiteral("[0x3D r]"));
    QVERIFY(hostSends("[0x3D r]\r\n"));
    answer("[0x3D r]\r\nWRI");
    QVERIFY(runEventsUntil([&] { return console.outcomes.size() == 1 && !m_line->busy(); }, 5000));
    m_line->send(QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QVERIFY(hostSends("sync 1\r\n"));
    // However it is worded, the message quotes the line the adapter got.
    QVERIFY2(runEventsUntil([&] { return !console.problems.filter(QStringLiteral("\"sync 1\"")).isEmpty(); }, 5000),
             qPrintable(console.problems.join('\n')));
}

// The prompt is in the port, not yet read, when the time-out's timer
// fires: the reply ends at its prompt, whole, not at the time-out. Timers
// due together fire before the port is looked at again: one just before
// the time-out writes the prompt, after a wait that made both due.
void TestSerialAdapter::promptInThePortAtTheTimeOut()
{
    // The host on a pseudo-terminal of its own: no relay between that would
    // have to pass the prompt on first.
    int adapterEnd = -1, hostEnd = -1;
    char name[256];
    QVERIFY(::openpty(&adapterEnd, &hostEnd, name, nullptr, nullptr) == 0);
    termios raw;
    ::tcgetattr(hostEnd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(hostEnd, TCSANOW, &raw);
    ::fcntl(adapterEnd, F_SETFL, ::fcntl(adapterEnd, F_GETFL) | O_NONBLOCK);
    AdapterProfile profile = AdapterProfile::simulated();
    profile.greeting.clear();
    profile.ending.timeoutMs = 2000;
    m_line.reset(new SerialAdapter(QString::fromLocal8Bit(name), 115200, profile));
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    Console console(m_line.get());
    m_line->send(QStringLiteral("[0x3D r]"));
    QByteArray sent;
    QVERIFY(runEventsUntil([&] { return (sent += readAvailable(adapterEnd)).endsWith("\r\n"); }, 5000));
    writeAll(adapterEnd, "[0x3D r]\r\nREAD: 0x10 NACK\r\n");
    // Read by the host: from here the time-out runs.
    runEventsUntil([] { return false; }, 100);
    QVERIFY(console.outcomes.isEmpty());
    QTimer wait, prompt;
    wait.setSingleShot(true);
    prompt.setSingleShot(true);
    wait.setTimerType(Qt::PreciseTimer);
    prompt.setTimerType(Qt::PreciseTimer);
    connect(&wait, &QTimer::timeout, this, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); });
    connect(&prompt, &QTimer::timeout, this, [adapterEnd] {
        writeAll(adapterEnd, "I2C>");
        // Through the pseudo-terminal's buffers, not yet read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    wait.start(900);
    prompt.start(1000);
    QVERIFY(runEventsUntil([&] { return !console.outcomes.isEmpty(); }, 10000));
    QCOMPARE(console.outcomes, QList<Adapter::Outcome>{Adapter::Outcome::Complete});
    QCOMPARE(console.text, QStringLiteral("[0x3D r]\nREAD: 0x10 NACK\nI2C>"));
    QVERIFY2(console.problems.filter(QStringLiteral("nothing came")).isEmpty(), qPrintable(console.problems.join('\n')));
    m_line.reset();
    ::close(hostEnd);
    ::close(adapterEnd);
}

void TestSerialAdapter::scriptTellsTheTruth_data()
{
    using Answer = FakeAdapter::Answer;
    using Reads = QList<FakeAdapter::Read>;
    QTest::addColumn<Reads>("reads");
    // The Reads in the script; the exit code, and why, in part.
    QTest::addColumn<int>("commands");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    const QStringList a{"01", "02", "03", "04", "05", "06"};
    const QStringList b{"FF", "FE", "00", "7F", "F0", "01"};
    const QStringList c{"00", "82", "FE", "FC", "01", "86"};
    // The second Read waits its turn behind the settle when the line goes:
    // it never reaches the adapter, and the third does, once the line is back.
    QTest::newRow("a loss between a prompt and the next command")
        << Reads{{Answer::HangUpAfterPrompt, a}, {Answer::Whole, b}} << 3 << 1
        << "1 command(s) of script got no complete reply (1 not sent: waiting their turn when the line was lost)";
    QTest::newRow("a reply line that begins with the prompt's text")
        << Reads{{Answer::PromptText, a}, {Answer::Whole, b}, {Answer::Whole, c}} << 3 << 1
        << "1 command(s) of script got no complete reply (1 cut at a prompt that more of the reply followed)";
    QTest::newRow("a lone extra prompt")
        << Reads{{Answer::ExtraPrompt, a}, {Answer::ExtraPrompt, b}, {Answer::Whole, c}} << 3 << 0 << "";
    QTest::newRow("the banner and a prompt after a reply")
        << Reads{{Answer::RestartAfter, a}, {Answer::Whole, b}, {Answer::Whole, c}} << 3 << 0 << "";
}

// A script exits 0 only when each of its commands got a whole reply of its
// own; otherwise 1, the count saying why. Each reply is held to the bytes
// the fake answered that very Read with.
void TestSerialAdapter::scriptTellsTheTruth()
{
    using Answer = FakeAdapter::Answer;
    QFETCH(QList<FakeAdapter::Read>, reads);
    QFETCH(int, commands);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    FakeAdapter adapter(m_adapterEnd, reads);
    adapter.onHangUp = [this] {
        m_relay->unplug();
        QTimer::singleShot(300, m_relay.get(), &LineRelay::plugIn);
    };
    AdapterProfile profile = FakeAdapter::profile();
    // Wide enough that the next command is surely queued behind it.
    profile.ending.settleMs = 400;
    m_line.reset(new SerialAdapter(m_link, 115200, profile));
    QSignalSpy replies(m_line.get(), &Adapter::reply);
    QString error;
    QVERIFY2(m_line->open(&error), qPrintable(error));
    const QString scriptName = m_folder.filePath(QStringLiteral("script"));
    QFile script(scriptName);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write((QByteArray(readCommand) + '\n').repeated(commands));
    script.close();
    QFile err(m_folder.filePath(QStringLiteral("err")));
    QVERIFY(err.open(QIODevice::WriteOnly));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    const int code = runScript(*m_line, scriptName, 1);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    err.close();
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(err.readAll()).replace(scriptName, QStringLiteral("script"));
    QVERIFY2(code == exitCode, qPrintable(said));
    if (exitCode == 0)
        QVERIFY2(!said.contains("no complete reply"), qPrintable(said));
    else
        QVERIFY2(said.contains("minihost: " + says + "\n"), qPrintable(said));
    QCOMPARE(adapter.withoutSetUp, 0);
    // Each reply the adapter's answer to that Read, whole or cut short, and
    // nothing of another Read's.
    QCOMPARE(replies.count(), adapter.answered.size());
    for (int i = 0; i < replies.count(); ++i) {
        const QString text = replies.at(i).at(0).toString();
        const QString own = dataLines(adapter.answered[i]).join('\n');
        // Cut at the prompt's text: its first three data lines.
        const QString shown = reads[i].answer == Answer::PromptText ? dataLines(adapter.answered[i]).mid(0, 3).join('\n')
                                                                    : own;
        QVERIFY2(text.contains(shown), qPrintable(text));
        QCOMPARE(text.contains(own), reads[i].answer != Answer::PromptText);
        for (int j = 0; j < adapter.answered.size(); ++j) {
            if (j != i)
                QVERIFY2(!text.contains(dataLines(adapter.answered[j]).join('\n')), qPrintable(text));
        }
    }
}

// Opened by the device's own name, the line is locked by that name alone:
// a lock file of the name given is for a line opened through a link.
void TestSerialAdapter::deviceLockedByItsOwnName()
{
    int master = -1;
    int slave = -1;
    char path[256] = {};
    QCOMPARE(::openpty(&master, &slave, path, nullptr, nullptr), 0);
    const QString device = QString::fromLocal8Bit(path);
    forgetLocksOf(path);
    {
        SerialAdapter line(device, 115200, FakeAdapter::profile());
        QString error;
        QVERIFY2(line.open(&error), qPrintable(error));
        QVERIFY(QFile::exists(QStringLiteral("/var/lock/LCK..") + device.mid(5).replace('/', '_')));
        QVERIFY(!QFile::exists(QStringLiteral("/var/lock/LCK..") + QFileInfo(device).fileName()));
    }
    ::close(slave);
    ::close(master);
}

QTEST_MAIN(TestSerialAdapter)
#include "tst_serialadapter.moc"
