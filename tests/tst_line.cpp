// minihost on a real serial line: its window and its command lines driving
// simadapter over a pseudo-terminal, through a relay that gives the line the
// faults a real one has. Waits run the event loop without QTRY_'s sleeps,
// which would slow the relay's bytes to a crawl.

#include "adapterprofile.h"
#include "runevents.h"
#include "hostwindow.h"
#include "statusparts.h"
#include "linerelay.h"
#include "pluginharness.h"
#include "pluginloading.h"
#include "busadapter.h"
#include "servedadapter.h"
#include "shard.h"
#include "serialadapter.h"
#include "simulatedadapter.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <grp.h>
#include <pty.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

Q_DECLARE_METATYPE(LineRelay::Fault)

// A line lost, as minihost tells of it: which of the two Qt's serial port
// reports for a pseudo-terminal's far end closing differs between Qt 5 and
// Qt 6; never a stale system message.
static const QRegularExpression lostInOurWords(QStringLiteral(" lost: the (device went away|adapter hung up)$"));

// The field simadapter holds, in counts at the default gain, as the dialog
// shows them.
static const QStringList fieldShown{"130", "-260", "390"};

class TestLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readings_data();
    void readings();
    void silentMidReply();
    void unpluggedMidReply();
    void commandsWaitTheirTurn();
    void demo_data();
    void demo();
    void scriptReconnects_data();
    void scriptReconnects();
    void scriptWaitsInRealTime();
    void scriptExitCodes_data();
    void scriptExitCodes();
    void slowLine();
    void shortScrollback();
    void connectFromTheSimulation();
    void restartedBehindALink();
    void heldByAnother_data();
    void heldByAnother();
    void heldUnseen_data();
    void heldUnseen();
    void othersFindItHeld_data();
    void othersFindItHeld();
    void connectToTheLineInUse_data();
    void connectToTheLineInUse();
    void permissionDenied_data();
    void permissionDenied();

private:
    // The window on the relay's line, the plug-in switched on and the
    // adapter set up.
    // Replies slowed by a loaded machine or a trickling relay are waited for
    // well past the usual 2 s; an adapter that went silent is given up on
    // sooner.
    static constexpr int PatientMs = 5000;
    void openWindow(LineRelay::Fault fault, int timeoutMs = PatientMs);
    // The same on the line at device, with no relay.
    void openWindowOn(const QString &device, int timeoutMs = PatientMs,
                      int scrollback = HostWindow::DefaultScrollback);
    void press(const char *button) { ::press(controlDialog(), button); }
    QStringList fields() { return ::readings(controlDialog()); }
    int traces() const { return DebugLog::lines().filter(QStringLiteral("HMC5843:  (")).size(); }
    bool settled() const { return line->isOpen() && !line->busy(); }

    QTemporaryDir folder;
    QString link;
    // simadapter's profile with the patient time-out, for minihost's own runs.
    QString profileFile;
    std::unique_ptr<DebugLog> log;
    std::unique_ptr<Served> served;
    std::unique_ptr<LineRelay> relay;
    std::unique_ptr<SerialAdapter> line;
    std::unique_ptr<HostWindow> window;
    QPluginLoader loader;
};

void TestLine::initTestCase()
{
    QVERIFY(folder.isValid());
    link = linkIn(folder, QStringLiteral("adapter"));
    AdapterProfile::simulated();
    QFile builtIn(QStringLiteral(":/profiles/simadapter.json"));
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    QJsonObject profile = QJsonDocument::fromJson(builtIn.readAll()).object();
    profile.insert(QStringLiteral("timeoutMs"), PatientMs);
    profileFile = folder.filePath(QStringLiteral("patient.json"));
    QFile patient(profileFile);
    QVERIFY(patient.open(QIODevice::WriteOnly));
    patient.write(QJsonDocument(profile).toJson());
}

void TestLine::init()
{
    if (!inThisShard())
        QSKIP("a row of another shard's");
    log.reset(new DebugLog);
    served.reset(new Served({"--field", "0.1,-0.2,0.3"}));
    QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
}

void TestLine::cleanup()
{
    if (window)
        window->pluginToggle()->setChecked(false);
    window.reset();
    line.reset();
    relay.reset();
    served.reset();
    delete loader.instance();
    log.reset();
}

void TestLine::openWindow(LineRelay::Fault fault, int timeoutMs)
{
    relay.reset(new LineRelay(QString::fromLocal8Bit(served->path), link, fault));
    openWindowOn(link, timeoutMs);
}

void TestLine::openWindowOn(const QString &device, int timeoutMs, int scrollback)
{
    AdapterProfile profile = AdapterProfile::simulated();
    profile.ending.timeoutMs = timeoutMs;
    line.reset(new SerialAdapter(device, 115200, profile));
    QString error;
    QVERIFY2(line->open(&error), qPrintable(error));
    TollvanePlugin *plugin = loadTollvanePlugin(loader, HMC5843_PLUGIN_PATH, &error);
    QVERIFY2(plugin, qPrintable(error));
    window.reset(new HostWindow(line.get(), {plugin}, scrollback));
    window->show();
    window->pluginToggle()->setChecked(true);
    QVERIFY(controlDialog());
    QVERIFY(runEventsUntil([this] { return settled(); }, 10000));
    // The status bar says what of the set-up has gone out.
    QVERIFY2(window->statusParts()->whole().endsWith("| Sent: format 0, mode 4, supply on, pullup on"),
             qPrintable(window->statusParts()->whole()));
    DebugLog::lines().clear();
}

void TestLine::readings_data()
{
    QTest::addColumn<LineRelay::Fault>("fault");

    QTest::newRow("a sound line") << LineRelay::Fault::None;
    QTest::newRow("a byte at a time") << LineRelay::Fault::ByteByByte;
    QTest::newRow("noise before the first answer") << LineRelay::Fault::HostileFirst;
}

// However the reply comes, the host hands each one on whole, with one
// dataReady(): the Test is confirmed and each Read shows the field.
void TestLine::readings()
{
    QFETCH(LineRelay::Fault, fault);

    openWindow(fault);
    BoxCloser closer;
    press("btnTest");
    QVERIFY(runEventsUntil([&] { return closer.boxes.size() == 1; }, 10000));
    QCOMPARE(closer.boxes[0].title, QStringLiteral("Test sucessfully realized"));
    // The box blocks the dialog until it has closed.
    QVERIFY(runEventsUntil([&] { return !QApplication::activeModalWidget(); }, 10000));
    for (int i = 1; i <= 2; ++i) {
        press("btnRead");
        QVERIFY(runEventsUntil([&] { return traces() == i; }, 10000));
        QVERIFY(runEventsUntil([&] { return !line->busy(); }, 10000));
        QCOMPARE(fields(), fieldShown);
    }
    QCOMPARE(traces(), 2);

    if (fault == LineRelay::Fault::HostileFirst) {
        const QString console = window->console()->toPlainText();
        QVERIFY(console.contains(QStringLiteral("\\x00\\xFF\\x1B[2J\\x1B[31m\\x07\\x08\\x7F")));
        QVERIFY(console.contains(QString(LineDecoder::MaxLine - 40, 'A') + QChar(LineDecoder::CutMark) + '\n'));
        QVERIFY(!console.contains(QChar(0)) && !console.contains(QChar(0x1B)));
    }
}

// At the time-out the reply is handed on as far as it came, with one
// dataReady(); no reading is shown, and the next Read works.
void TestLine::silentMidReply()
{
    // Given up on sooner than a user would.
    openWindow(LineRelay::Fault::SilentMidReply, 500);
    QSignalSpy problems(line.get(), &Adapter::problem);
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return traces() == 1; }, 10000));
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
    QVERIFY(problems.count() >= 1);
    QVERIFY(problems.at(0).at(0).toString().startsWith("no complete reply to \"[0x3C 0x02 0x00]"));

    press("btnRead");
    QVERIFY(runEventsUntil([&] { return traces() == 2; }, 10000));
    QCOMPARE(fields(), fieldShown);
}

// The line unplugged mid-reply: the reply as far as it came, one
// dataReady(), the window says so, and Reconnect opens the line again and
// sets the adapter up as it was.
void TestLine::unpluggedMidReply()
{
    openWindow(LineRelay::Fault::UnplugMidReply);
    QVERIFY(!window->reconnectAction()->isEnabled());
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return !line->isOpen(); }, 10000));
    QVERIFY(runEventsUntil([&] { return traces() == 1; }, 10000));
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
    QVERIFY2(window->statusParts()->whole().contains("lost"), qPrintable(window->statusParts()->whole()));
    QVERIFY(window->reconnectAction()->isEnabled());
    // In minihost's own words, not the stale system message; and kept there
    // while other things are said.
    // It says which key opens the line again.
    const QString loss = window->statusBar()->currentMessage();
    const QString reason = loss.section(QStringLiteral("; "), 0, 0);
    QVERIFY2(lostInOurWords.match(reason).hasMatch() && reason.startsWith("Line " + link + " lost: ")
                 && loss.endsWith("; Ctrl+R opens the line again"),
             qPrintable(loss));
    // A command typed now cannot go out: it stays, to be sent later.
    QTest::keyClicks(window->commandLine(), "[0x3C 0x0A][0x3D r]");
    QTest::keyClick(window->commandLine(), Qt::Key_Return);
    QCOMPARE(window->commandLine()->text(), QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QCOMPARE(window->statusBar()->currentMessage(), loss);

    // Plugged in again, the adapter has forgotten its set-up.
    relay->sendToAdapter("mode 1\r\n");
    relay->plugIn();
    window->reconnectAction()->trigger();
    QVERIFY(runEventsUntil([this] { return settled(); }, 10000));
    QVERIFY(!window->reconnectAction()->isEnabled());
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY2(!window->statusParts()->whole().contains("lost"), qPrintable(window->statusParts()->whole()));
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return traces() == 2; }, 10000));
    QCOMPARE(fields(), fieldShown);
}

// A command sent while a reply is still coming waits for it: both replies
// whole, in order.
void TestLine::commandsWaitTheirTurn()
{
    openWindow(LineRelay::Fault::ByteByByte);
    QSignalSpy replies(line.get(), &Adapter::reply);
    window->runCommand(QStringLiteral("[0x3C 0x0A][0x3D rrr]"));
    window->runCommand(QStringLiteral("[0x3C 0x0B][0x3D r]"));
    QVERIFY(runEventsUntil([&] { return replies.count() == 2; }, 20000));
    QVERIFY2(window->console()->toPlainText().endsWith(
                 "I2C>[0x3C 0x0A][0x3D rrr]\nI2C START BIT\nWRITE: 0x3C ACK\nWRITE: 0x0A ACK\n"
                 "I2C STOP BIT\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x48 ACK\nREAD: 0x34 ACK\n"
                 "READ: 0x33 NACK\nI2C STOP BIT\n"
                 "I2C>[0x3C 0x0B][0x3D r]\nI2C START BIT\nWRITE: 0x3C ACK\nWRITE: 0x0B ACK\n"
                 "I2C STOP BIT\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x34 NACK\nI2C STOP BIT\nI2C>"),
             qPrintable(window->console()->toPlainText()));
}

void TestLine::demo_data()
{
    QTest::addColumn<bool>("onLine");
    QTest::addColumn<LineRelay::Fault>("fault");
    // The simulation's options: minihost's in-process, simadapter's on a line.
    QTest::addColumn<QStringList>("simulation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("says");

    const QStringList field{"--field", "0.1,-0.2,0.3"};
    const LineRelay::Fault sound = LineRelay::Fault::None;
    QTest::newRow("in-process, a chip on the bus")
        << false << sound << field << 0
        << QStringList{"Test: Test sucessfully realized: The HMC5843's self-test",
                       "Reading 3: X=   130 Y=  -260 Z=   390    data registers X=   130 Y=  -260 Z=   390",
                       "The first reading is the measurement the chip took when it powered up",
                       "Switched off.\nDemo passed\n"};
    QTest::newRow("in-process, no chip")
        << false << sound << QStringList{"--no-chip"} << 1
        << QStringList{"| No chip on the bus\nFAILED: no chip on the bus\n", "FAILED: Test showed no confirmation\n",
                       "Reading 3: X=     0 Y=     0 Z=     0    no chip answered", "Demo FAILED\n"};
    const QString onTheLine = "Reading 3: X=   130 Y=  -260 Z=   390    bytes 00 82 FE FC 01 86";
    QTest::newRow("a sound line") << true << sound << field << 0 << QStringList{onTheLine, "Demo passed\n"};
    QTest::newRow("a byte at a time")
        << true << LineRelay::Fault::ByteByByte << field << 0 << QStringList{onTheLine, "Demo passed\n"};
    QTest::newRow("noise first")
        << true << LineRelay::Fault::HostileFirst << field << 0 << QStringList{onTheLine, "Demo passed\n"};
    QTest::newRow("unplugged mid-reply")
        << true << LineRelay::Fault::UnplugMidReply << field << 1
        << QStringList{"FAILED: the line was lost: Line " + link + " lost", "Demo FAILED\n"};
    // The overflow code 0xF000 is shown as it is, past it values are negative.
    QTest::newRow("a field beyond the range")
        << true << sound << QStringList{"--field", "2,-0.5,-2"} << 0
        << QStringList{"Reading 1: X= 61440 Y=  -650 Z= 61440    bytes F0 00 FD 76 F0 00", "Demo passed\n"};
    QTest::newRow("no chip on the line's bus")
        << true << sound << QStringList{"--no-chip"} << 1
        << QStringList{"FAILED: Test showed no confirmation\n",
                       "Reading 3: X=     0 Y=     0 Z=     0    no chip answered", "Demo FAILED\n"};
}

// One demo, in-process or on a line, on simadapter through the relay: what
// it shows, and its verdict.
void TestLine::demo()
{
    QFETCH(bool, onLine);
    QFETCH(LineRelay::Fault, fault);
    QFETCH(QStringList, simulation);
    QFETCH(int, exitCode);
    QFETCH(QStringList, says);

    ProgramRun host;
    if (onLine) {
        served.reset(new Served(simulation));
        QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
        LineRelay relay(QString::fromLocal8Bit(served->path), link, fault);
        host = runProgram(MINIHOST_PATH, {"--demo", "--pause", "50", "--port", link, "--adapter-profile", profileFile});
    } else {
        host = runProgram(MINIHOST_PATH, QStringList{"--demo"} + simulation);
    }
    QVERIFY2(host.finished, qPrintable(host.err));
    QCOMPARE(host.exitCode, exitCode);
    for (const QString &part : says)
        QVERIFY2(host.out.contains(part), qPrintable(host.out + host.err));
    QVERIFY2(host.out.endsWith(says.last()), qPrintable(host.out));
    if (exitCode == 0)
        QCOMPARE(host.out.count(QRegularExpression("X=   130 Y=  -260 Z=   390    (data registers|bytes)")),
                 says.first().contains("61440") ? 0 : 3);
    if (fault == LineRelay::Fault::UnplugMidReply)
        QVERIFY2(host.err.contains("minihost: the line " + link + " is lost"), qPrintable(host.err));
}

void TestLine::scriptReconnects_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");

    // The line is back before the first try, a second after the loss.
    QTest::newRow("one try") << QStringList{"--reconnect", "1"} << 1;
    QTest::newRow("as often as it goes") << QStringList{"--reconnect", "auto"} << 1;
    QTest::newRow("not asked to") << QStringList() << 1;
}

// A script on a line unplugged mid-reply and plugged in again: with
// --reconnect it carries on with its next line, and still exits 1, the
// reply the loss cut short counted as incomplete.
void TestLine::scriptReconnects()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);

    LineRelay relay(QString::fromLocal8Bit(served->path), link, LineRelay::Fault::UnplugMidReply);
    connect(&relay, &LineRelay::unplugged, &relay, [&relay] { QTimer::singleShot(300, &relay, &LineRelay::plugIn); });
    const ProgramRun host = runProgram(MINIHOST_PATH, QStringList{"--script", "-", "--port", link, "--adapter-profile", profileFile} + options,
                                       "[0x3C 0x03][0x3D rrrrrr]\n[0x3C 0x0A][0x3D rrr]\n");
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, exitCode);
    if (!options.isEmpty()) {
        QVERIFY2(host.out.contains("READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK\nI2C STOP BIT"),
                 qPrintable(host.out));
        QVERIFY2(host.err.contains("minihost: 1 command(s) of - got no complete reply (1 cut short by the line's "
                                   "loss)"),
                 qPrintable(host.err));
    } else {
        QVERIFY2(host.err.contains(QRegularExpression("minihost: Line " + QRegularExpression::escape(link)
                                                      + " lost: the (device went away|adapter hung up), at line 1 of -")),
                 qPrintable(host.err));
    }
}

// On a line, the adapter's clock is the real one, and so is a script's wait.
void TestLine::scriptWaitsInRealTime()
{
    LineRelay relay(QString::fromLocal8Bit(served->path), link);
    QElapsedTimer elapsed;
    elapsed.start();
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", "-", "--port", link, "--adapter-profile", profileFile},
                                       "wait 1500\n[0x3C 0x0A][0x3D r]\n");
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    QVERIFY2(elapsed.elapsed() >= 1500, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY2(host.out.contains("READ: 0x48 NACK\nI2C STOP BIT"), qPrintable(host.out));
}

void TestLine::scriptExitCodes_data()
{
    QTest::addColumn<LineRelay::Fault>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // Script lines after the two commands.
    QTest::addColumn<QByteArray>("then");

    QTest::newRow("every reply whole") << LineRelay::Fault::None << 0 << QString() << QByteArray();
    QTest::newRow("a reply cut short")
        << LineRelay::Fault::SilentMidReply << 1 << "minihost: 1 command(s) of - got no complete reply"
        << QByteArray();
    // A usage error stays one, whatever went before it.
    QTest::newRow("a reply cut short, then a line that cannot be taken")
        << LineRelay::Fault::SilentMidReply << 2 << "minihost: -, line 3: wait wants whole milliseconds" << QByteArray("wait soon\n");
}

// A script on a line runs to its end; a command that got no complete reply
// fails it then.
void TestLine::scriptExitCodes()
{
    QFETCH(LineRelay::Fault, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QByteArray, then);

    // Given up on sooner than a user would.
    QFile patient(profileFile);
    QVERIFY(patient.open(QIODevice::ReadOnly));
    QJsonObject hasty = QJsonDocument::fromJson(patient.readAll()).object();
    hasty.insert(QStringLiteral("timeoutMs"), 500);
    const QString hastyFile = folder.filePath(QStringLiteral("hasty.json"));
    QFile file(hastyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(hasty).toJson());
    file.close();

    // The fault hits the first reply with three bytes read: the script's first.
    LineRelay relay(QString::fromLocal8Bit(served->path), link, fault);
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", "-", "--port", link, "--adapter-profile", hastyFile},
                                       "[0x3C 0x0A][0x3D rrr]\n[0x3C 0x0B][0x3D r]\n" + then);
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, exitCode);
    QVERIFY2(host.err.contains(says), qPrintable(host.err));
    // The console begins at the adapter's prompt, not with the empty line
    // the greeting's echo is.
    QVERIFY2(host.out.startsWith("HiZ>format 0\n"), qPrintable(host.out));
    // The command after it ran all the same.
    QVERIFY2(host.out.contains("WRITE: 0x0B ACK\nI2C STOP BIT\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x34 NACK"),
             qPrintable(host.out));
}

// At 4800 baud Test's reply takes three quarters of a second and more, far
// past a time-out of 500 ms, but bytes keep coming: every reply is whole,
// the demo passes, and the console holds no line the adapter did not send.
void TestLine::slowLine()
{
    QTemporaryDir folder;
    QFile impatient(folder.filePath("impatient.json"));
    QVERIFY(impatient.open(QIODevice::WriteOnly));
    impatient.write(R"({"lineEnding": "\r\n", "greeting": "\r\n", "echo": true,
        "format": {"0": "format 0"}, "mode": {"4": "mode 4"}, "supply": {"on": "supply on"},
        "pullup": {"on": "pullup on"}, "prompt": "^(HiZ|I2C)>$", "timeoutMs": 500})");
    impatient.close();
    Served slow({"--baud", "4800", "--field", "0.1,-0.2,0.3"});
    QVERIFY2(slow.path.startsWith("/dev/"), slow.path.constData());
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo", "--pause", "0", "--verbose", "--port",
                                                       QString::fromLocal8Bit(slow.path), "--baud", "4800",
                                                       "--adapter-profile", impatient.fileName()});
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.out + host.err));
    QVERIFY2(host.out.contains("Test: Test sucessfully realized"), qPrintable(host.out));
    QCOMPARE(host.out.count("X=   130 Y=  -260 Z=   390    bytes 00 82 FE FC 01 86"), 3);
    static const QRegularExpression adapterLine(QStringLiteral(
        "^((HiZ|I2C)>(|format 0|mode 4|supply on|pullup on|\\[0x3C 0x00\\]\\[0x3D r{13}\\]|"
        "\\[0x3C 0x02 0x00\\]\\[0x3D r{6} 0x3D\\])|Format: .*|I2C (START|STOP) BIT|"
        "(WRITE|READ): 0x[0-9A-F]{2} N?ACK)$"));
    const QString console = host.out.section(QStringLiteral("Console:\n"), 1).section(QStringLiteral("\nSwitched off."), 0, 0);
    QVERIFY(console.count('\n') > 60);
    for (const QString &line : console.split('\n'))
        QVERIFY2(adapterLine.match(line).hasMatch(), qPrintable(line + "\nin:\n" + console));
}

// A console that keeps fewer lines than a session has: old lines go while
// replies come, and every reading is still right.
void TestLine::shortScrollback()
{
    relay.reset(new LineRelay(QString::fromLocal8Bit(served->path), link));
    openWindowOn(link, PatientMs, 100);
    QSignalSpy replies(line.get(), &Adapter::reply);
    for (int i = 1; i <= 12; ++i) {
        window->console()->setFocus();
        press("btnRead");
        QVERIFY(runEventsUntil([&] { return replies.count() == i; }, 10000));
        QCOMPARE(fields(), fieldShown);
        QVERIFY(window->console()->document()->blockCount() <= 100);
        QVERIFY(runEventsUntil([this] { return settled(); }, 10000));
    }
}

// The window on the simulation turns to a line without a restart, and the
// adapter there gets the set-up the plug-in asked for: its Reads show the
// line's field, not the simulation's.
void TestLine::connectFromTheSimulation()
{
    BusAdapter bus(SimClock::Manual);
    bus.chip().setField(-0.5, 0.5, 0);
    SimulatedAdapter simulated(&bus);
    relay.reset(new LineRelay(QString::fromLocal8Bit(served->path), link));
    QString error;
    TollvanePlugin *plugin = loadTollvanePlugin(loader, HMC5843_PLUGIN_PATH, &error);
    QVERIFY2(plugin, qPrintable(error));
    window.reset(new HostWindow(&simulated, {plugin}, HostWindow::DefaultScrollback,
                                [](const LineChoice &choice, QString *why) -> std::unique_ptr<Adapter> {
                                    auto made = std::make_unique<SerialAdapter>(choice.port, choice.baud,
                                                                                AdapterProfile::simulated());
                                    if (!made->open(why))
                                        return nullptr;
                                    return made;
                                }));
    window->show();
    window->pluginToggle()->setChecked(true);
    QVERIFY(runEventsUntil([&] { return !simulated.busy(); }, 10000));
    bus.clock().advance(1000);
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return !simulated.busy(); }, 10000));
    bus.clock().advance(300);
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return !simulated.busy(); }, 10000));
    QCOMPARE(fields(), (QStringList{"-650", "650", "0"}));

    QVERIFY(window->connectLine({link, 115200, QString(), {}}));
    Adapter *line = window->adapter();
    QVERIFY(line != &simulated);
    QVERIFY(runEventsUntil([&] { return line->isOpen() && !line->busy(); }, 10000));
    QVERIFY2(line->statusText().endsWith("| Sent: format 0, mode 4, supply on, pullup on"),
             qPrintable(line->statusText()));
    QSignalSpy replies(line, &Adapter::reply);
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 10000));
    QCOMPARE(fields(), fieldShown);
    QVERIFY(window->reconnectAction()->isVisible());
}

// simadapter restarted comes up on another terminal; behind --link, the
// name the window was given leads there, and Reconnect finds it again.
void TestLine::restartedBehindALink()
{
    const QString name = linkIn(folder, QStringLiteral("by-id-adapter"));
    served.reset(new Served({"--link", name, "--field", "0.1,-0.2,0.3"}));
    QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
    const QByteArray first = served->path;
    openWindowOn(name);

    // Ended as its user ends it, it takes its link along: a link left
    // behind would lead to the terminal's number, which another program
    // may have taken by now.
    served->process.terminate();
    QVERIFY(served->process.waitForFinished(20000));
    served.reset();
    QVERIFY(runEventsUntil([this] { return !line->isOpen(); }, 10000));
    QVERIFY2(lostInOurWords.match(window->statusParts()->whole()).hasMatch(),
             qPrintable(window->statusParts()->whole()));
    // A Reconnect while the adapter is still gone says so in the window.
    window->reconnectAction()->trigger();
    QVERIFY(!line->isOpen());
    const QString failed = window->statusBar()->currentMessage();
    QVERIFY2(failed == "Reconnect: cannot open " + name + ": no such device; Ctrl+R tries again", qPrintable(failed));
    // Another program takes the freed terminal, as on a shared machine, so
    // that the new simadapter cannot get the old one's back.
    QList<int> taken;
    const auto release = qScopeGuard([&] {
        for (const int fd : std::as_const(taken))
            ::close(fd);
    });
    for (bool found = false; !found && taken.size() < 128;) {
        int master = -1;
        int slave = -1;
        char path[256];
        QVERIFY(::openpty(&master, &slave, path, nullptr, nullptr) == 0);
        taken << master << slave;
        found = first == path;
    }
    served.reset(new Served({"--link", name, "--field", "0.1,-0.2,0.3"}));
    QVERIFY(served->path != first);
    window->reconnectAction()->trigger();
    QVERIFY(runEventsUntil([this] { return settled(); }, 10000));
    QSignalSpy replies(line.get(), &Adapter::reply);
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 10000));
    QCOMPARE(fields(), fieldShown);

    // The device it leads to is locked, not the link: another host that
    // names the device itself finds it taken.
    QString error;
    SerialAdapter second(QString::fromLocal8Bit(served->path), 115200, AdapterProfile::simulated());
    QVERIFY(!second.open(&error));
    QCOMPARE(error, QStringLiteral("cannot open %1: in use by tst_line (PID %2)")
                        .arg(QString::fromLocal8Bit(served->path))
                        .arg(QCoreApplication::applicationPid()));
}

// A program started on the line, until it has said it holds it; killed
// however the test ends.
class Holder
{
public:
    Holder(const QString &program, const QStringList &arguments)
    {
        if (QStandardPaths::findExecutable(program).isEmpty())
            qWarning("%s is not installed; scripts/test installs it", qPrintable(program));
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = withoutDisplay();
        // minicom draws on a terminal it must know.
        environment.insert(QStringLiteral("TERM"), QStringLiteral("vt100"));
        process.setProcessEnvironment(environment);
        // Its standard input stays open: picocom ends when it reads the end.
        process.start(program, arguments);
    }
    ~Holder()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Until it has said what shows it has the line, or has ended.
    bool says(const QByteArray &sign)
    {
        return runEventsUntil(
            [&] {
                said += process.readAll();
                return said.contains(sign) || process.state() == QProcess::NotRunning;
            },
            20000)
               && said.contains(sign);
    }

    ChildProcess process;
    QByteArray said;
};

// flock's arguments for a shared lock on device, held by flock alone while
// its command, which ends with it, sleeps.
static QStringList sharedLockOn(const QString &device)
{
    return {"-s", "-o", device, "setpriv", "--pdeathsig", "KILL", "sh", "-c", "echo held; exec sleep 600"};
}

// Another program holds the line: picocom by flock() on the device, another
// minihost by Qt's lock file too. Either way minihost refuses it, naming
// the holder, and takes it once the holder has gone.
void TestLine::heldByAnother_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("holding");
    QTest::addColumn<QString>("holder");

    QTest::newRow("picocom") << QStringLiteral("picocom") << QStringList{"--baud", "115200", "{device}"}
                             << QByteArray("Terminal ready") << QStringLiteral("picocom");
    QTest::newRow("minihost") << QStringLiteral(MINIHOST_PATH)
                              << QStringList{"--demo", "--pause", "600000", "--port", "{device}"}
                              << QByteArray("Switched on.") << QStringLiteral("minihost");
    // minicom takes no lock at all: it is seen holding the device open.
    QTest::newRow("minicom") << QStringLiteral("minicom") << QStringList{"-D", "{device}", "-b", "115200", "-o"}
                             << QByteArray("Press CTRL-A Z") << QStringLiteral("minicom");
    // A shared flock() keeps out an exclusive one as well.
    QTest::newRow("flock -s") << QStringLiteral("flock")
                              << sharedLockOn(QStringLiteral("{device}"))
                              << QByteArray("held") << QStringLiteral("flock");
}

void TestLine::heldByAnother()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, holding);
    QFETCH(QString, holder);

    const QString device = QString::fromLocal8Bit(served->path);
    arguments.replaceInStrings(QStringLiteral("{device}"), device);
    auto other = std::make_unique<Holder>(program, arguments);
    QVERIFY2(other->says(holding), other->said.constData());
    SerialAdapter ours(device, 115200, AdapterProfile::simulated());
    QString error;
    QVERIFY(!ours.open(&error));
    QCOMPARE(error, QStringLiteral("cannot open %1: in use by %2 (PID %3)")
                        .arg(device, holder)
                        .arg(other->process.processId()));

    other.reset();
    QVERIFY2(ours.open(&error), qPrintable(error));
}

// A user who is not root does not see root's programs' open files: a
// shared flock() on the device is still named, from the kernel's list of
// locks, and a device in another program's exclusive mode (EBUSY) is said
// as held by another program.
void TestLine::heldUnseen_data()
{
    QTest::addColumn<bool>("exclusive");

    QTest::newRow("flock -s") << false;
    QTest::newRow("exclusive mode") << true;
}

void TestLine::heldUnseen()
{
    QFETCH(bool, exclusive);

    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run minihost as nobody");
    if (!nobodyMayRun(setpriv, QStringLiteral(MINIHOST_PATH)))
        QSKIP("nobody may not reach this build's minihost");
    const QString device = QString::fromLocal8Bit(served->path);
    QCOMPARE(::chmod(served->path.constData(), 0666), 0);
    std::unique_ptr<Holder> locker;
    QString holder = QStringLiteral("another program");
    int held = -1;
    const auto release = qScopeGuard([&held] {
        if (held >= 0)
            ::close(held);
    });
    if (exclusive) {
        held = ::open(served->path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::ioctl(held, TIOCEXCL), 0);
    } else {
        locker.reset(new Holder(QStringLiteral("flock"), sharedLockOn(device)));
        QVERIFY2(locker->says("held"), locker->said.constData());
        holder = QStringLiteral("flock (PID %1)").arg(locker->process.processId());
    }
    const ProgramRun run = runProgram(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-u",
                                                "XDG_RUNTIME_DIR", MINIHOST_PATH, "--port", device, "--script", "-"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("minihost: cannot open %1: in use by %2\n").arg(device, holder));
}

// minihost holds the line: picocom, which looks for flock()'s lock alone,
// finds it locked and ends at once, as it does for another picocom.
void TestLine::othersFindItHeld_data()
{
    QTest::addColumn<QString>("through");

    QTest::newRow("the device") << QString();
    QTest::newRow("a link to it") << QStringLiteral("by-id-link");
}

void TestLine::othersFindItHeld()
{
    QFETCH(QString, through);

    const QString device = QString::fromLocal8Bit(served->path);
    QString name = device;
    if (!through.isEmpty()) {
        name = linkIn(folder, through);
        QFile::remove(name);
        QVERIFY(QFile::link(device, name));
    }
    openWindowOn(name);
    Holder picocom(QStringLiteral("picocom"), {"--baud", "115200", device});
    QVERIFY(runEventsUntil([&] { return picocom.process.state() == QProcess::NotRunning; }, 20000));
    picocom.said += picocom.process.readAll();
    QCOMPARE(picocom.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(picocom.process.exitCode() != 0);
    QVERIFY2(picocom.said.contains("cannot lock " + served->path), picocom.said.constData());

    // Still minihost's, and working.
    QSignalSpy replies(line.get(), &Adapter::reply);
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 10000));
    QCOMPARE(fields(), fieldShown);
}

// A device the user may not open: the message names the device behind the
// link and who may open it, as the device says. Run as nobody, which needs
// root to become.
void TestLine::permissionDenied_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("who");

    QTest::newRow("its owner alone") << QString() << uint(S_IRUSR | S_IWUSR) << "its owner root only";
    QTest::newRow("a group") << "dialout" << uint(S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP)
                             << "the group dialout (sudo adduser $USER dialout, then log in again)";
}

void TestLine::permissionDenied()
{
    QFETCH(QString, group);
    QFETCH(uint, mode);
    QFETCH(QString, who);

    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to run minihost as nobody");
    if (!nobodyMayRun(setpriv, QStringLiteral(MINIHOST_PATH)))
        QSKIP("nobody may not reach this build's minihost");
    const struct group *owners = group.isEmpty() ? nullptr : ::getgrnam(qPrintable(group));
    if (!group.isEmpty() && !owners)
        QSKIP("no such group here");
    const QByteArray device = served->path;
    QCOMPARE(::chown(device.constData(), 0, owners ? owners->gr_gid : 0), 0);
    QCOMPARE(::chmod(device.constData(), mode), 0);
    // nobody finds the link in the test's folder.
    QVERIFY(QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFile::ExeOther));
    const QString name = linkIn(folder, QStringLiteral("no-entry"));
    QFile::remove(name);
    QVERIFY(QFile::link(QString::fromLocal8Bit(device), name));

    // The test's runtime folder is root's: nobody goes without one, which
    // minihost does not complain of.
    const ProgramRun run = runProgram(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-u",
                                                "XDG_RUNTIME_DIR", MINIHOST_PATH, "--port", name, "--script", "-"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("minihost: cannot open %1: permission denied: %2 may be opened by %3\n")
                          .arg(name, QString::fromLocal8Bit(device), who));
}

// Connect to the port in use, at another speed or frame: the line is let
// go of and opened anew, so its own lock does not refuse it. When the new
// one cannot be opened, the old is opened again as it was, and that is
// said.
void TestLine::connectToTheLineInUse_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("opens");

    QTest::newRow("a new speed") << 9600 << QStringLiteral("8N1") << true;
    QTest::newRow("a new frame") << 115200 << QStringLiteral("7E2") << true;
    QTest::newRow("a new speed that fails") << 9600 << QStringLiteral("8N1") << false;
}

void TestLine::connectToTheLineInUse()
{
    QFETCH(qint32, baud);
    QFETCH(QString, frame);
    QFETCH(bool, opens);

    const QString device = QString::fromLocal8Bit(served->path);
    QString error;
    TollvanePlugin *plugin = loadTollvanePlugin(loader, HMC5843_PLUGIN_PATH, &error);
    QVERIFY2(plugin, qPrintable(error));
    auto first = std::make_unique<SerialAdapter>(device, 115200, AdapterProfile::simulated());
    QVERIFY2(first->open(&error), qPrintable(error));
    SerialAdapter *old = first.get();
    // The window goes before the adapter it was given.
    const auto closeWindow = qScopeGuard([this] {
        if (window)
            window->pluginToggle()->setChecked(false);
        window.reset();
    });
    QList<LineChoice> asked;
    window.reset(new HostWindow(first.get(), {plugin}, HostWindow::DefaultScrollback,
                                [&](const LineChoice &choice, QString *why) -> std::unique_ptr<Adapter> {
                                    asked << choice;
                                    auto made = std::make_unique<SerialAdapter>(choice.port, choice.baud,
                                                                                AdapterProfile::simulated());
                                    made->setLineSettings(choice.settings);
                                    // Opened, so that a failure comes after the old line let go.
                                    if (!made->open(why))
                                        return nullptr;
                                    if (!opens) {
                                        *why = QStringLiteral("cannot open %1: refused by the test").arg(choice.port);
                                        return nullptr;
                                    }
                                    return made;
                                }));
    window->setLineChoice({device, 115200, QString(), {}});
    window->show();
    window->pluginToggle()->setChecked(true);
    QVERIFY(runEventsUntil([&] { return old->isOpen() && !old->busy(); }, 10000));

    LineChoice choice{device, baud, QString(), {}};
    QVERIFY(LineSettings::parseFrame(frame, &choice.settings));
    QCOMPARE(window->connectLine(choice, &error), opens);
    QCOMPARE(asked.size(), 1);
    Adapter *now = window->adapter();
    QVERIFY(runEventsUntil([&] { return now->isOpen() && !now->busy(); }, 10000));
    if (opens) {
        QVERIFY(now != old);
        QVERIFY(!old->isOpen());
        QVERIFY2(now->statusText().startsWith(QStringLiteral("Line %1, %2 baud %3 |").arg(device).arg(baud).arg(frame)),
                 qPrintable(now->statusText()));
    } else {
        QCOMPARE(now, old);
        QCOMPARE(error, QStringLiteral("cannot open %1: refused by the test; %1 is open again as before").arg(device));
        QCOMPARE(window->statusBar()->currentMessage(), error);
        QVERIFY2(now->statusText().startsWith(QStringLiteral("Line %1, 115200 baud 8N1 |").arg(device)),
                 qPrintable(now->statusText()));
    }
    // The set-up went out again, and Reads read the line's field.
    QVERIFY2(now->statusText().endsWith("| Sent: format 0, mode 4, supply on, pullup on"), qPrintable(now->statusText()));
    QSignalSpy replies(now, &Adapter::reply);
    press("btnRead");
    QVERIFY(runEventsUntil([&] { return replies.count() == 1; }, 10000));
    QCOMPARE(fields(), fieldShown);
}

QTEST_MAIN(TestLine)
#include "tst_line.moc"
