// simadapter from the outside: started as its user starts it, and its line
// opened as a host opens a serial line.

#include "busadapter.h"
#include "commands.h"
#include "programrun.h"
#include "servedadapter.h"

#include <QtTest>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The host's end of the line: raw, as a serial line is opened, and not made
// the test's controlling terminal; no wait on it is longer than 20 s.
class Line
{
public:
    explicit Line(const QByteArray &path) : m_fd(::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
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

    // False if the line takes not all of it within 20 s.
    bool send(const QByteArray &bytes)
    {
        const QDeadlineTimer deadline(20000);
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            pollfd line{m_fd, POLLOUT, 0};
            if (n > 0)
                done += n;
            else if (errno != EAGAIN || ::poll(&line, 1, int(deadline.remainingTime())) <= 0)
                return false;
        }
        return true;
    }
    // Writes what the line takes of bytes now, without waiting; -1 when it
    // takes nothing for waitMs.
    qsizetype offer(const QByteArray &bytes, int waitMs)
    {
        pollfd line{m_fd, POLLOUT, 0};
        if (::poll(&line, 1, waitMs) <= 0)
            return -1;
        const ssize_t n = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
        return n > 0 ? n : 0;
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
    QByteArray talk(const QByteArray &line, const QByteArray &prompt, const QByteArray &ending = "\r")
    {
        send(line + ending);
        return receiveUntil("\r\n" + prompt);
    }
    // Each read's time, in monotonic nanoseconds, and the bytes received by
    // its end.
    struct Piece
    {
        qint64 ns;
        int total;
    };
    const QVector<Piece> &reads() const { return m_pieces; }
    void forgetReads() { m_pieces.clear(); }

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
            m_pieces.append({monotonicNs(), int(got.size())});
        }
        return got;
    }

    int m_fd;
    QVector<Piece> m_pieces;
};

QByteArray helpReply(const QByteArray &prompt)
{
    return "?\r\n" + BusAdapter::helpText().toLatin1().replace("\n", "\r\n") + "\r\n" + prompt;
}

// What a freshly started simadapter sends back for a line.
QByteArray freshReply(const QByteArray &line)
{
    BusAdapter adapter;
    const QByteArray answer = adapter.execute(QString::fromLatin1(line)).toLatin1();
    return QByteArray(answer).replace("\n", "\r\n") + "\r\n" + adapter.prompt().toLatin1();
}

// How long the process's threads have run, in nanoseconds: a spin or a
// poll shows here, whatever else the machine is doing.
qint64 ranNs(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + "/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// simadapter run with arguments it is to refuse: it says so and exits at
// once. One that takes them instead, seen printing its line's path, is
// stopped then and there rather than waited for.
ProgramRun refusedRun(const QStringList &arguments)
{
    ChildProcess adapter;
    adapter.setProcessEnvironment(withoutDisplay());
    adapter.start(QStringLiteral(SIMADAPTER_PATH), arguments);
    while (!adapter.canReadLine() && adapter.waitForReadyRead(20000)) {
    }
    ProgramRun run;
    if (!adapter.canReadLine() && adapter.state() != QProcess::NotRunning)
        adapter.waitForFinished(20000);
    run.finished = adapter.state() == QProcess::NotRunning && adapter.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        adapter.kill();
        adapter.waitForFinished();
    }
    run.exitCode = adapter.exitCode();
    run.out = QString::fromLocal8Bit(adapter.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(adapter.readAllStandardError());
    return run;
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
    void longLines_data();
    void longLines();
    void heldUpByItsHost();
    void slowLineOnTime();
    void idle_data();
    void idle();
    void nextHost_data();
    void nextHost();
    void stops_data();
    void stops();
    void link_data();
    void link();
    void linkReplaced_data();
    void linkReplaced();
    void linkRefused_data();
    void linkRefused();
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
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("line");

    // Mostly the answer's time, or mostly the line's (in HiZ the bus
    // command's answer is one line); the longest line the console takes,
    // longer than the adapter takes ahead of it.
    const QByteArray longLine = "[0x3D " + QByteArray(200, 'r') + "]";
    QTest::newRow("9600, the help") << QStringList{"--baud", "9600"} << 9600 << QByteArray("?");
    QTest::newRow("9600, a long line") << QStringList{"--baud", "9600"} << 9600 << longLine;
    QTest::newRow("115200 by default, the help") << QStringList() << 115200 << QByteArray("?");
    QTest::newRow("115200, a long line") << QStringList{"--baud", "115200"} << 115200 << longLine;
    QTest::newRow("921600, the help") << QStringList{"--baud", "921600"} << 921600 << QByteArray("?");
    QTest::newRow("921600, a long line") << QStringList{"--baud", "921600"} << 921600 << longLine;
    QTest::newRow("921600, the longest line") << QStringList{"--baud", "921600"} << 921600
                                             << "[0x3D " + QByteArray(4089, 'r') + "]";
    QTest::newRow("unpaced") << QStringList{"--baud", "0"} << 0 << QByteArray("?");
}

// Ten bits a byte both ways: no byte reaches the host before the line could
// have carried it and every byte before it, the line's own first; and the
// whole comes not grossly later.
void TestSimAdapter::pacing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, baud);
    QFETCH(QByteArray, line);

    Served served(arguments);
    Line host(served.path);
    QVERIFY2(host.isOpen(), served.path);
    QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    host.forgetReads();
    const QByteArray reply = freshReply(line);
    const qint64 start = monotonicNs();
    QCOMPARE(host.talk(line, "HiZ>"), reply);
    const qint64 taken = host.reads().last().ns - start;
    // What crosses: the line and its CR, then the reply.
    const qint64 sent = line.size() + 1;
    if (baud == 0) {
        QVERIFY2(taken < (sent + reply.size()) * 10'000'000'000LL / 9600 / 2, qPrintable(QString::number(taken)));
        return;
    }
    const qint64 byteNs = 10'000'000'000LL / baud;
    for (const Line::Piece &piece : host.reads()) {
        // The adapter's clock starts after ours, and both count the same
        // whole nanoseconds a byte: no grace is due.
        const qint64 due = (sent + piece.total) * byteNs;
        QVERIFY2(piece.ns - start >= due,
                 qPrintable(QStringLiteral("%1 bytes after %2 us, before their %3 us")
                                .arg(piece.total).arg((piece.ns - start) / 1000).arg(due / 1000)));
    }
    const qint64 whole = (sent + reply.size()) * byteNs;
    QVERIFY2(taken <= whole * 5 / 4 + 100'000'000,
             qPrintable(QStringLiteral("%1 us, for %2 us on the line").arg(taken / 1000).arg(whole / 1000)));
    // Spread over the line's time, not held back and sent at the end: the
    // first half of the reply comes not grossly later than its own time.
    // However the reads fall, only their times are looked at.
    const int half = int(reply.size() / 2);
    const auto halfway = std::find_if(host.reads().begin(), host.reads().end(),
                                      [half](const Line::Piece &piece) { return piece.total >= half; });
    QVERIFY(halfway != host.reads().end());
    const qint64 halfDue = (sent + half) * byteNs;
    QVERIFY2(halfway->ns - start <= halfDue * 5 / 4 + 250'000'000,
             qPrintable(QStringLiteral("half the reply after %1 us, for %2 us on the line, %3 us for the whole")
                            .arg((halfway->ns - start) / 1000).arg(halfDue / 1000).arg(whole / 1000)));
}

void TestSimAdapter::longLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");

    const QByteArray longest = "[0x3D " + QByteArray(4089, 'r') + "]";
    QTest::newRow("the longest line the console takes") << QStringList{"--baud", "0"} << longest;
    QTest::newRow("a byte past it") << QStringList{"--baud", "0"} << longest + 'r';
    QTest::newRow("a megabyte") << QStringList{"--baud", "0"} << QByteArray(1 << 20, 'x');
    QTest::newRow("a line past it at 115200") << QStringList{"--baud", "115200"} << QByteArray(5000, 'y');
}

// The console's line has a length, as a real adapter's buffer has: what is
// typed past it is not kept, and the line is refused as a bad line is,
// with what the buffer kept; the next line is a line of its own.
void TestSimAdapter::longLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);

    Served served(arguments);
    Line host(served.path);
    QVERIFY2(host.isOpen(), served.path);
    QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    // Taken whole, a line is parsed whole: in HiZ, a valid command has no bus.
    const QByteArray reply = line.size() <= 4096
        ? freshReply(line)
        : line.left(4096) + "\r\nLine too long: the console takes at most 4096 characters (help lists the "
                            "commands)\r\nHiZ>";
    QCOMPARE(host.talk(line, "HiZ>"), reply);
    QCOMPARE(host.talk("format 1", "HiZ>"), freshReply("format 1"));
}

// A host that does not read holds the adapter up, as a UART's flow control
// would: past a bound of output waiting, the adapter takes no more input
// and the host's writes wait in the terminal, however fast the line. Once
// the host reads, every line it sent has its whole answer, in order.
void TestSimAdapter::heldUpByItsHost()
{
    Served served({"--baud", "0"});
    Line host(served.path);
    QVERIFY2(host.isOpen(), served.path);
    QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    // "?" and CR in turn, as the line takes them; a host flooding the
    // adapter with requests for its help.
    const QByteArray pair = "?\r";
    qint64 sent = 0;
    const QDeadlineTimer deadline(60000);
    bool heldUp = false;
    while (!heldUp && !deadline.hasExpired() && sent < (qint64(64) << 20)) {
        const QByteArray next = QByteArray(pair.mid(int(sent % 2))).repeated(512);
        const qsizetype taken = host.offer(next, 2000);
        heldUp = taken < 0;
        sent += qMax<qsizetype>(taken, 0);
    }
    QVERIFY2(heldUp, qPrintable(QStringLiteral("%1 bytes taken, and more").arg(sent)));
    QVERIFY2(sent < (qint64(8) << 20), qPrintable(QString::number(sent)));
    const QByteArray help = helpReply("HiZ>");
    const QByteArray got = host.receive(int(sent / 2 * help.size()));
    QCOMPARE(got.size(), sent / 2 * help.size());
    QVERIFY(got == help.repeated(int(sent / 2)));
    if (sent % 2)
        QCOMPARE(host.talk("", "HiZ>"), help);
}

// On a line slow enough for a byte to be seen, the reply ends when the line
// has carried it, not a byte later: a late byte would pass unseen in the
// margins a faster line needs.
void TestSimAdapter::slowLineOnTime()
{
    const int baud = 25;
    const qint64 byteNs = 10'000'000'000LL / baud;
    Served served({"--baud", QString::number(baud)});
    Line host(served.path);
    QVERIFY2(host.isOpen(), served.path);
    const qint64 start = monotonicNs();
    QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    const qint64 taken = host.reads().last().ns - start;
    // The CR, then CR LF and the prompt; half a byte is ample for a busy
    // machine to wake the adapter and this test.
    const qint64 whole = 7 * byteNs;
    QVERIFY2(taken >= whole && taken < whole + byteNs / 2,
             qPrintable(QStringLiteral("%1 ms, for %2 ms on the line").arg(taken / 1000000).arg(whole / 1000000)));
}

void TestSimAdapter::idle_data()
{
    QTest::addColumn<bool>("hostCame");
    QTest::addColumn<bool>("hostLeft");

    QTest::newRow("no host yet") << false << false;
    QTest::newRow("a host on the line, quiet") << true << false;
    QTest::newRow("the host gone") << true << true;
}

// Waiting, simadapter sleeps until a host opens the line or sends.
void TestSimAdapter::idle()
{
    QFETCH(bool, hostCame);
    QFETCH(bool, hostLeft);

    Served served;
    Line host(hostCame ? served.path : QByteArray());
    if (hostCame)
        QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    if (hostLeft)
        host.close();
    // Time for it to see the hang-up and settle.
    QTest::qSleep(200);
    const qint64 pid = served.process.processId();
    // 1 % of a core at most: a loop that spins or polls runs far more. How
    // little it runs is the bench's to measure.
    const qint64 before = ranNs(pid);
    QTest::qSleep(500);
    const qint64 ranUs = (ranNs(pid) - before) / 1000;
    QVERIFY2(ranUs <= 5000, qPrintable(QStringLiteral("ran %1 us in 500 ms").arg(ranUs)));
    // And it wakes for a line all the same, the next host's when this one left.
    Line next(hostCame && !hostLeft ? QByteArray() : served.path);
    QCOMPARE((next.isOpen() ? next : host).talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
}

void TestSimAdapter::nextHost_data()
{
    QTest::addColumn<QByteArray>("lastWords");
    // How much of what follows the first host reads, and for how long it
    // then leaves the rest coming unread, before it closes the line.
    QTest::addColumn<int>("readsBack");
    QTest::addColumn<int>("unreadMs");
    // The supply as the next host finds it.
    QTest::addColumn<QByteArray>("supply");
    // What the next host ends its lines with.
    QTest::addColumn<QByteArray>("ending");

    const QByteArray cr("\r");
    QTest::newRow("after a whole reply") << QByteArray() << 0 << 0 << QByteArray("off") << cr;
    QTest::newRow("in the middle of a reply") << QByteArray("?\r") << 40 << 0 << QByteArray("off") << cr;
    QTest::newRow("a reply left unread") << QByteArray("?\r") << 40 << 100 << QByteArray("off") << cr;
    QTest::newRow("before a reply") << QByteArray("?\r") << 0 << 0 << QByteArray("off") << cr;
    QTest::newRow("a line half typed") << QByteArray("format") << 0 << 0 << QByteArray("off") << cr;
    // Sent, it crosses the line as the host goes, and the adapter takes it.
    QTest::newRow("a line still crossing") << QByteArray("supply on\r") << 0 << 0 << QByteArray("on") << cr;
    // The first host's last line ended with CR: the next host's LF is a
    // line of its own, not the rest of a CR LF.
    QTest::newRow("after a CR, a host that ends its lines with LF")
        << QByteArray() << 0 << 0 << QByteArray("off") << QByteArray("\n");
}

// The next host gets its own answers, on the adapter as the first one left it.
void TestSimAdapter::nextHost()
{
    QFETCH(QByteArray, lastWords);
    QFETCH(int, readsBack);
    QFETCH(int, unreadMs);
    QFETCH(QByteArray, supply);
    QFETCH(QByteArray, ending);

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
    QCOMPARE(second.talk("", "I2C>", ending), QByteArray("\r\nI2C>"));
    QCOMPARE(second.talk("format 0", "I2C>", ending),
             "format 0\r\nFormat: hex (0) | Mode: I2C (4) | Supply: " + supply + " | Pull-ups: off\r\nI2C>");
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

void TestSimAdapter::link_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A host given the link's name gets the line; the link goes when simadapter does.
void TestSimAdapter::link()
{
    QFETCH(int, signal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("adapter");
    Served served({"--link", name});
    QVERIFY2(!served.path.isEmpty(), served.process.readAllStandardError());
    QCOMPARE(QFile::symLinkTarget(name), QString::fromLatin1(served.path));
    Line host(QFile::encodeName(name));
    QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
    // Made beside it and renamed: nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{"adapter"});

    QCOMPARE(::kill(pid_t(served.process.processId()), signal), 0);
    QVERIFY(served.process.waitForFinished(20000));
    QCOMPARE(served.process.exitCode(), 0);
    QVERIFY(!QFileInfo(name).isSymLink());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
}

void TestSimAdapter::linkReplaced_data()
{
    // What is at the link's path when the next simadapter starts.
    QTest::addColumn<QString>("before");

    QTest::newRow("left by a simadapter that died") << "died";
    QTest::newRow("held by a simadapter still serving") << "serving";
    QTest::newRow("a link to something else") << "other";
}

// A link is the next simadapter's to replace, and the earlier one, stopped,
// leaves the new link in place.
void TestSimAdapter::linkReplaced()
{
    QFETCH(QString, before);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("adapter");
    std::unique_ptr<Served> first;
    if (before == "other") {
        QVERIFY(QFile::link("/dev/null", name));
    } else {
        first.reset(new Served({"--link", name}));
        QCOMPARE(QFile::symLinkTarget(name), QString::fromLatin1(first->path));
        if (before == "died") {
            first->process.kill();
            QVERIFY(first->process.waitForFinished(20000));
            QVERIFY(QFileInfo(name).isSymLink());
        }
    }

    Served second({"--link", name});
    QVERIFY2(!second.path.isEmpty(), second.process.readAllStandardError());
    QCOMPARE(QFile::symLinkTarget(name), QString::fromLatin1(second.path));
    if (first && first->process.state() != QProcess::NotRunning) {
        QVERIFY(first->path != second.path);
        QCOMPARE(::kill(pid_t(first->process.processId()), SIGTERM), 0);
        QVERIFY(first->process.waitForFinished(20000));
        QCOMPARE(QFile::symLinkTarget(name), QString::fromLatin1(second.path));
    }
    Line host(QFile::encodeName(name));
    QCOMPARE(host.talk("", "HiZ>"), QByteArray("\r\nHiZ>"));
}

void TestSimAdapter::linkRefused_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a regular file") << "regular file";
    QTest::newRow("a directory") << "directory";
    QTest::newRow("a FIFO") << "FIFO";
}

// Anything but a link is the user's: left as it is, and nothing served.
void TestSimAdapter::linkRefused()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("adapter");
    if (kind == "regular file") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's\n");
    } else if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("adapter"));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    }
    const QFileInfo was(name);

    const ProgramRun run = refusedRun({"--link", name});
    QVERIFY2(run.finished, qPrintable(run.out));
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("simadapter: --link will not replace \"%1\": it is a %2, not a symbolic "
                                     "link\nTry 'simadapter --help' for more.\n")
                          .arg(name, kind));
    QCOMPARE(run.out, QString());

    const QFileInfo is(name);
    QVERIFY(!is.isSymLink());
    QCOMPARE(is.isFile(), was.isFile());
    QCOMPARE(is.isDir(), was.isDir());
    QCOMPARE(is.lastModified(), was.lastModified());
    if (kind == "regular file") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's\n"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{"adapter"});
}

void TestSimAdapter::usageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("two numbers") << QStringList{"--field", "0.46,0"}
        << "--field wants three numbers in gauss, X,Y,Z (e.g. 0.46,0,-0.32), not \"0.46,0\"";
    QTest::newRow("four numbers") << QStringList{"--field", "1,2,3,4"}
        << "--field wants three numbers in gauss, X,Y,Z (e.g. 0.46,0,-0.32), not \"1,2,3,4\"";
    QTest::newRow("not a number") << QStringList{"--field=0.46,north,0"}
        << "--field wants three numbers in gauss, X,Y,Z (e.g. 0.46,0,-0.32), not \"0.46,north,0\"";
    QTest::newRow("negative rate") << QStringList{"--baud", "-9600"}
        << "--baud wants a whole number of bits a second, 0 for no pacing, not \"-9600\"";
    QTest::newRow("rate not a number") << QStringList{"--baud", "fast"}
        << "--baud wants a whole number of bits a second, 0 for no pacing, not \"fast\"";
    QTest::newRow("rate missing") << QStringList{"--baud"} << "Missing value after '--baud'.";
    QTest::newRow("an empty link") << QStringList{"--link="} << "--link wants a path for the link";
    QTest::newRow("unknown option") << QStringList{"--parity", "even"} << "Unknown option 'parity'.";
    QTest::newRow("Qt's help") << QStringList{"--help-all"} << "Unknown option 'help-all'.";
    QTest::newRow("extra argument") << QStringList{"/dev/ttyUSB0"} << "Unexpected argument '/dev/ttyUSB0'.";
}

void TestSimAdapter::usageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    const ProgramRun run = refusedRun(arguments);
    QVERIFY2(run.finished, qPrintable(run.out));
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, "simadapter: " + message + "\nTry 'simadapter --help' for more.\n");
    // No line is served, so no path is printed.
    QCOMPARE(run.out, QString());
}

void TestSimAdapter::information_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("unsaid");

    // Its own options only: Qt's for windowed programs are none of its.
    QTest::newRow("help") << QStringList{"--help"}
        << QStringList{"Usage: ", "pseudo-terminal", "--baud <N>", "--link <PATH>", "--field <X,Y,Z>",
                       "--no-chip", "--version", "-h, --help"}
        << QStringList{"--help-all", "Qt"};
    QTest::newRow("version") << QStringList{"--version"} << QStringList{"simadapter 1."} << QStringList{"Usage"};
}

void TestSimAdapter::information()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);

    const ProgramRun run = runProgram(SIMADAPTER_PATH, arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    for (const QString &text : said)
        QVERIFY2(run.out.contains(text), qPrintable(run.out));
    for (const QString &text : unsaid)
        QVERIFY2(!run.out.contains(text), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestSimAdapter)
#include "tst_simadapter.moc"
