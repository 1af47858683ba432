// simadapter from the outside: started as its user starts it, and its line
// opened as a host opens a serial line.

#include "busadapter.h"
#include "commands.h"
#include "programrun.h"
#include "servedadapter.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The host's end of the line: raw, as a serial line is opened, and not made
// the test's controlling terminal.
class Line
{
public:
    explicit Line(const QByteArray &path) : m_fd(::open(path.constData(), O_RDWR | O_NOCTTY))
    {
        termios raw;
        if (m_fd >= 0 && ::tcgetattr(m_fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~Line() { close(); }

    bool isOpen() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    QByteArray receive(int size)
    {
        return receiveUntil([size](const QByteArray &got) { return got.size() >= size; });
    }
    QByteArray receiveUntil(const QByteArray &end)
    {
        return receiveUntil([&end](const QByteArray &got) { return got.endsWith(end); });
    }
    // A line typed at the prompt, and what comes back up to the next prompt.
    QByteArray talk(const QByteArray &line, const QByteArray &prompt)
    {
        send(line + '\r');
        return receiveUntil("\r\n" + prompt);
    }
    // How many reads the bytes received so far took.
    int pieces() const { return m_pieces; }

private:
    QByteArray receiveUntil(const std::function<bool(const QByteArray &)> &enough)
    {
        QByteArray got;
        const QDeadlineTimer deadline(20000);
        while (!enough(got)) {
            pollfd line{m_fd, POLLIN, 0};
            char buffer[4096];
            if (::poll(&line, 1, int(deadline.remainingTime())) <= 0)
                break;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, int(n));
            ++m_pieces;
        }
        return got;
    }

    int m_fd;
    int m_pieces = 0;
};

QByteArray helpReply(const QByteArray &prompt)
{
    return "?\r\n" + BusAdapter::helpText().toLatin1().replace("\n", "\r\n") + "\r\n" + prompt;
}

} // namespace

class TestSimAdapter : public QObject
{
    Q_OBJECT

private slots:
    void conversation_data();
    void conversation();
    void reading_data();
    void reading();
    void pacing_data();
    void pacing();
    void nextHost_data();
    void nextHost();
    void stops_data();
    void stops();
    void usageError_data();
    void usageError();
    void information_data();
    void information();
};

void TestSimAdapter::conversation_data()
{
    QTest::addColumn<QByteArray>("input");
    // Bytes a write; 0 sends the input in one.
    QTest::addColumn<int>("piece");
    QTest::addColumn<QByteArray>("output");

    // A line answered twice would show as a prompt before the next echo.
    const QByteArray twoLines = "mode 4\r\nFormat: decimal (1) | Mode: I2C (4) | Supply: off | Pull-ups: off\r\n"
                                "I2C>format 0\r\nFormat: hex (0) | Mode: I2C (4) | Supply: off | Pull-ups: off\r\n"
                                "I2C>";
    QTest::newRow("an empty line") << QByteArray("\r") << 0 << QByteArray("\r\nHiZ>");
    QTest::newRow("CR") << QByteArray("mode 4\rformat 0\r") << 0 << twoLines;
    QTest::newRow("LF") << QByteArray("mode 4\nformat 0\n") << 0 << twoLines;
    QTest::newRow("CR LF") << QByteArray("mode 4\r\nformat 0\r\n") << 0 << twoLines;
    QTest::newRow("CR LF, a byte a write") << QByteArray("mode 4\r\nformat 0\r\n") << 1 << twoLines;
    QTest::newRow("blank lines, CR LF among them") << QByteArray("\r\r\n\nmode 4\r") << 0
        << QByteArray("\r\nHiZ>\r\nHiZ>\r\nHiZ>mode 4\r\n"
                      "Format: decimal (1) | Mode: I2C (4) | Supply: off | Pull-ups: off\r\nI2C>");
    QTest::newRow("the plug-in's set-up and read")
        << QByteArray("format 0\rmode 4\rsupply on\rpullup on\r[0x3C 0x0A][0x3D rrr]\r") << 0
        << QByteArray("format 0\r\nFormat: hex (0) | Mode: HiZ (1) | Supply: off | Pull-ups: off\r\nHiZ>"
                      "mode 4\r\nFormat: hex (0) | Mode: I2C (4) | Supply: off | Pull-ups: off\r\nI2C>"
                      "supply on\r\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: off\r\nI2C>"
                      "pullup on\r\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on\r\nI2C>"
                      "[0x3C 0x0A][0x3D rrr]\r\nI2C START BIT\r\nWRITE: 0x3C ACK\r\nWRITE: 0x0A ACK\r\n"
                      "I2C STOP BIT\r\nI2C START BIT\r\nWRITE: 0x3D ACK\r\nREAD: 0x48 ACK\r\n"
                      "READ: 0x34 ACK\r\nREAD: 0x33 NACK\r\nI2C STOP BIT\r\nI2C>");
    QTest::newRow("refused") << QByteArray("[0x3D r]\r") << 0
        << QByteArray("[0x3D r]\r\nNo bus here: the adapter is in mode 1, not I2C (4)\r\nHiZ>");
    // The answer is one text of many lines: each gets its CR LF.
    QTest::newRow("help") << QByteArray("?\r") << 0 << helpReply("HiZ>");
}

void TestSimAdapter::conversation()
{
    QFETCH(QByteArray, input);
    QFETCH(int, piece);
    QFETCH(QByteArray, output);

    Served served;
    Line host(served.path);
    QVERIFY2(host.isOpen(), served.path);
    for (int at = 0; at < input.size(); at += piece ? piece : input.size()) {
        QVERIFY(host.send(input.mid(at, piece ? piece : -1)));
        // Written apart, the pieces are read apart.
        if (piece)
            QTest::qSleep(2);
    }
    QCOMPARE(host.receive(output.size()), output);
}

void TestSimAdapter::reading_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QStringList>("lines");

    // 598, 0 and -416 counts at the default gain.
    QTest::newRow("the plug-in's read") << QStringList{"--field", "0.46,0,-0.32"}
        << QByteArray(readCommand)
        << QStringList{readCommand, "I2C START BIT", "WRITE: 0x3C ACK",
                       "WRITE: 0x02 ACK", "WRITE: 0x00 ACK", "I2C STOP BIT", "I2C START BIT",
                       "WRITE: 0x3D ACK", "READ: 0x02 ACK", "READ: 0x56 ACK", "READ: 0x00 ACK",
                       "READ: 0x00 ACK", "READ: 0xFE ACK", "READ: 0x60 ACK", "WRITE: 0x3D NACK",
                       "I2C STOP BIT"};
    QTest::newRow("beyond the gain's range") << QStringList{"--field=0,-1.5,0.25"}
        << QByteArray("[0x3C 0x03][0x3D rrrrrr]")
        << QStringList{"[0x3C 0x03][0x3D rrrrrr]", "I2C START BIT", "WRITE: 0x3C ACK",
                       "WRITE: 0x03 ACK", "I2C STOP BIT", "I2C START BIT", "WRITE: 0x3D ACK",
                       "READ: 0x00 ACK", "READ: 0x00 ACK", "READ: 0xF0 ACK", "READ: 0x00 ACK",
                       "READ: 0x01 ACK", "READ: 0x45 NACK", "I2C STOP BIT"};
    QTest::newRow("no chip") << QStringList{"--field", "0.46,0,-0.32", "--no-chip"}
        << QByteArray("[0x3C 0x03][0x3D rrrrrr]")
        << QStringList{"[0x3C 0x03][0x3D rrrrrr]", "I2C START BIT", "WRITE: 0x3C NACK",
                       "WRITE: 0x03 NACK", "I2C STOP BIT", "I2C START BIT", "WRITE: 0x3D NACK",
                       "READ: 0xFF ACK", "READ: 0xFF ACK", "READ: 0xFF ACK", "READ: 0xFF ACK",
                       "READ: 0xFF ACK", "READ: 0xFF NACK", "I2C STOP BIT"};
}

void TestSimAdapter::reading()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, command);
    QFETCH(QStringList, lines);

    Served served(arguments);
    Line host(served.path);
    QVERIFY2(host.isOpen(), served.path);
    QCOMPARE(host.talk("format 0", "HiZ>").right(6), QByteArray("\r\nHiZ>"));
    for (const char *line : {"mode 4", "supply on", "pullup on"})
        QVERIFY(host.talk(line, "I2C>").endsWith("\r\nI2C>"));
    // The chip takes its power-up measurement on the real clock, 8 ms after
    // its supply came on.
    QTest::qSleep(50);
    QCOMPARE(host.talk(command, "I2C>"), lines.join("\r\n").toLatin1() + "\r\nI2C>");
}

void TestSimAdapter::pacing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<double>("atLeast");
    QTest::addColumn<double>("atMost");
    QTest::addColumn<int>("pieces");

    // Seconds for the help reply at a rate, ten bits a byte.
    const auto seconds = [](int baud) { return helpReply("HiZ>").size() * 10.0 / baud; };
    QTest::newRow("9600") << QStringList{"--baud", "9600"} << 0.7 * seconds(9600) << 120.0 << 10;
    QTest::newRow("115200 by default") << QStringList() << 0.7 * seconds(115200) << 120.0 << 10;
    QTest::newRow("unpaced") << QStringList{"--baud", "0"} << 0.0 << 0.5 * seconds(9600) << 1;
}

void TestSimAdapter::pacing()
{
    QFETCH(QStringList, arguments);
    QFETCH(double, atLeast);
    QFETCH(double, atMost);
    QFETCH(int, pieces);

    Served served(arguments);
    Line host(served.path);
    QVERIFY2(host.isOpen(), served.path);
    QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    const int before = host.pieces();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(host.talk("?", "HiZ>"), helpReply("HiZ>"));
    const double taken = timer.nsecsElapsed() / 1e9;
    QVERIFY2(taken >= atLeast && taken <= atMost,
             qPrintable(QStringLiteral("%1 s, not %2 to %3 s").arg(taken).arg(atLeast).arg(atMost)));
    QVERIFY2(host.pieces() - before >= pieces, qPrintable(QString::number(host.pieces() - before)));
}

void TestSimAdapter::nextHost_data()
{
    QTest::addColumn<QByteArray>("lastWords");
    // How much of what follows the first host reads, and for how long it
    // then leaves the rest coming unread, before it closes the line.
    QTest::addColumn<int>("readsBack");
    QTest::addColumn<int>("unreadMs");

    QTest::newRow("after a whole reply") << QByteArray() << 0 << 0;
    QTest::newRow("in the middle of a reply") << QByteArray("?\r") << 40 << 0;
    QTest::newRow("a reply left unread") << QByteArray("?\r") << 40 << 100;
    QTest::newRow("before a reply") << QByteArray("?\r") << 0 << 0;
    QTest::newRow("a line half typed") << QByteArray("format") << 0 << 0;
}

// The next host gets its own answers, on the adapter as the first one left it.
void TestSimAdapter::nextHost()
{
    QFETCH(QByteArray, lastWords);
    QFETCH(int, readsBack);
    QFETCH(int, unreadMs);

    // Slow enough for a reply to be cut short.
    Served served({"--baud", "9600"});
    {
        Line first(served.path);
        QVERIFY2(first.isOpen(), served.path);
        QVERIFY(first.talk("mode 4", "I2C>").endsWith("\r\nI2C>"));
        QVERIFY(first.send(lastWords));
        QVERIFY(first.receive(readsBack).size() >= readsBack);
        if (unreadMs)
            QTest::qSleep(unreadMs);
    }
    // Time for simadapter to see the hang-up, as it would between two hosts.
    QTest::qSleep(200);
    Line second(served.path);
    QVERIFY(second.isOpen());
    QCOMPARE(second.talk("", "I2C>"), QByteArray("\r\nI2C>"));
    QCOMPARE(second.talk("format 0", "I2C>"),
             QByteArray("format 0\r\nFormat: hex (0) | Mode: I2C (4) | Supply: off | Pull-ups: off\r\nI2C>"));
}

void TestSimAdapter::stops_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("hostOnLine");

    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM, a host on the line") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, a host on the line") << int(SIGINT) << true;
}

void TestSimAdapter::stops()
{
    QFETCH(int, signal);
    QFETCH(bool, hostOnLine);

    Served served;
    Line host(hostOnLine ? served.path : QByteArray());
    if (hostOnLine)
        QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    QCOMPARE(::kill(pid_t(served.process.processId()), signal), 0);
    QVERIFY(served.process.waitForFinished(20000));
    QCOMPARE(served.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(served.process.exitCode(), 0);
    // Nothing to say on the way out, a sanitizer's report among it.
    QCOMPARE(served.process.readAllStandardError(), QByteArray());
}

void TestSimAdapter::usageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("two numbers") << QStringList{"--field", "0.46,0"}
        << "--field wants three numbers in gauss, X,Y,Z (e.g. 0.46,0,-0.32), not \"0.46,0\"";
    QTest::newRow("not a number") << QStringList{"--field=0.46,north,0"}
        << "--field wants three numbers in gauss, X,Y,Z (e.g. 0.46,0,-0.32), not \"0.46,north,0\"";
    QTest::newRow("negative rate") << QStringList{"--baud", "-9600"}
        << "--baud wants a whole number of bits a second, 0 for no pacing, not \"-9600\"";
    QTest::newRow("rate not a number") << QStringList{"--baud", "fast"}
        << "--baud wants a whole number of bits a second, 0 for no pacing, not \"fast\"";
    QTest::newRow("rate missing") << QStringList{"--baud"} << "Missing value after '--baud'.";
    QTest::newRow("unknown option") << QStringList{"--parity", "even"} << "Unknown option 'parity'.";
    QTest::newRow("extra argument") << QStringList{"/dev/ttyUSB0"} << "Unexpected argument '/dev/ttyUSB0'.";
}

void TestSimAdapter::usageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const ProgramRun run = runProgram(SIMADAPTER_PATH, arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, "simadapter: " + message + "\nTry 'simadapter --help' for more.\n");
    // No line is served, so no path is printed.
    QCOMPARE(run.out, QString());
}

void TestSimAdapter::information_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("said");

    QTest::newRow("help") << QStringList{"--help"}
        << QStringList{"Usage: ", "pseudo-terminal", "--baud <N>", "--field <X,Y,Z>", "--no-chip",
                       "--version"};
    QTest::newRow("version") << QStringList{"--version"} << QStringList{"simadapter 1."};
}

void TestSimAdapter::information()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);

    const ProgramRun run = runProgram(SIMADAPTER_PATH, arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    for (const QString &text : said)
        QVERIFY2(run.out.contains(text), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestSimAdapter)
#include "tst_simadapter.moc"
