// minihost's serial line with the test as the adapter at its far end: what
// goes out on the line, byte for byte, and what the host is told of what
// comes back. The relay keeps the line's name across an unplug.

#include "adapterprofile.h"
#include "runevents.h"
#include "fdio.h"
#include "linerelay.h"
#include "serialadapter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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

QTEST_GUILESS_MAIN(TestSerialAdapter)
#include "tst_serialadapter.moc"
