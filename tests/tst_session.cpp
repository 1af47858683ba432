// A session kept and played again: the log a user reads back, the recording
// simadapter replays, and a line found again by itself once its device is
// back.

#include "adapterprofile.h"
#include "devicewatcher.h"
#include "fdio.h"
#include "hostwindow.h"
#include "pluginharness.h"
#include "pluginloading.h"
#include "recording.h"
#include "runevents.h"
#include "servedadapter.h"
#include "serialadapter.h"
#include "sessionlog.h"
#include "sessionrecorder.h"
#include "simulatedadapter.h"
#include "busadapter.h"
#include "shard.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// A log line's time stamp: ISO 8601 to the millisecond, with its offset.
static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)"));
static const QRegularExpression logLine(QStringLiteral("^") + stamp.pattern() + QStringLiteral(" ([<>]) (.*)$"));
// What the demo prints of each reading, without what it is checked against.
static const QRegularExpression readingLine(QStringLiteral("^Reading \\d: X= *-?\\d+ Y= *-?\\d+ Z= *-?\\d+"),
                                            QRegularExpression::MultilineOption);

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void logLines_data();
    void logLines();
    void logAppends();
    void logKeptWhenKilled();
    void logStampsEveryLine_data();
    void logStampsEveryLine();
    void sessionFileRefused_data();
    void sessionFileRefused();
    void fileMenuLogs();
    void fileMenuRefusesALink_data();
    void fileMenuRefusesALink();
    void fullDisk_data();
    void fullDisk();

    void recordingQuotesEveryByte();
    void recordingTellsRepliesFromUnasked();
    void recordingOutlivesItsAdapters();
    void recordingTimedFromItsOpening();
    void recordingNamesItsAdapterOnce_data();
    void recordingNamesItsAdapterOnce();
    void simulationRecordedAsItsLine();
    void replayedDemoPasses_data();
    void replayedDemoPasses();
    void replayTellsAChangedCommand();
    void replayKeepsTheClock_data();
    void replayKeepsTheClock();
    void replayRefuses_data();
    void replayRefuses();
    void replayPlaysUpToACutLine_data();
    void replayPlaysUpToACutLine();
    void longPieceRecordedAndReplayedWhole();

    void watcherFollowsTheFolders();
    void foundAgainByItself();
    void scriptFindsTheLineAgain();
    void windowFindsTheLineAgain_data();
    void windowFindsTheLineAgain();

private:
    QString file(const QString &name) const { return folder.filePath(name); }
    static QByteArray contents(const QString &name)
    {
        QFile read(name);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    // Whether this process still has the file open: a log closed and
    // opened again all day must not run out of descriptors.
    static bool heldOpen(const QString &name)
    {
        const QString target = QFileInfo(name).canonicalFilePath();
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : descriptors.entryList(QDir::Files | QDir::System)) {
            if (QFile::symLinkTarget(descriptors.filePath(fd)) == target)
                return true;
        }
        return false;
    }
    // Stopped as a user stops it, which takes its link away, as udev takes
    // a by-id link away on an unplug: a link left behind could lead to a
    // terminal another program has got since.
    static void stop(Served &served)
    {
        served.process.terminate();
        served.process.waitForFinished(20000);
    }
    // The demo over simadapter's line or in-process, recorded; its readings.
    QStringList recordDemo(const QString &recording, bool onALine = true);
    // The pieces of a recording, those of one kind in a row joined: the
    // line cuts them as it likes.
    static QList<QPair<Recording::Who, QByteArray>> runsOf(const QList<Recording::Piece> &pieces,
                                                           QList<qint64> *startsUs = nullptr);
    // A link another user, nobody, put in a folder all may write to,
    // leading to target, a file of root's; empty when that cannot be done
    // here.
    QString plantedLink(const QString &name, const QString &target);

    QTemporaryDir folder;
    // simadapter's profile with a short time-out, for a replay that stops
    // answering.
    QString impatient;
};

void TestSession::init()
{
    if (!inThisShard())
        QSKIP("a row of another shard's");
}

void TestSession::initTestCase()
{
    QVERIFY(folder.isValid());
    AdapterProfile::simulated();
    QFile builtIn(QStringLiteral(":/profiles/simadapter.json"));
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    QJsonObject profile = QJsonDocument::fromJson(builtIn.readAll()).object();
    // Short, for the replies a replay that stopped never sends; long enough
    // that a busy machine's replay is not taken for one that fell out of
    // step, which would send a sync line the recording does not have.
    profile.insert(QStringLiteral("timeoutMs"), 1500);
    impatient = file(QStringLiteral("impatient.json"));
    QFile write(impatient);
    QVERIFY(write.open(QIODevice::WriteOnly));
    write.write(QJsonDocument(profile).toJson());
}

void TestSession::logLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("onALine");

    QTest::newRow("script") << QStringList{"--script", "-"} << false;
    QTest::newRow("script on a line") << QStringList{"--script", "-"} << true;
    QTest::newRow("demo") << QStringList{"--demo", "--verbose"} << false;
    QTest::newRow("demo on a line") << QStringList{"--demo", "--verbose", "--pause", "0"} << true;
}

// Each line of the log is time-stamped, the commands under ">" as they went
// out, and the adapter's text under "<" is the console's as it showed it;
// no time stamp gets into the console.
void TestSession::logLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, onALine);

    std::unique_ptr<Served> served;
    if (onALine) {
        served.reset(new Served);
        QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
        arguments << "--port" << QString::fromLocal8Bit(served->path);
    }
    const QString log = file(QStringLiteral("%1.log").arg(QTest::currentDataTag()));
    const ProgramRun host = runProgram(MINIHOST_PATH, arguments + QStringList{"--log", log},
                                       "[0x3C 0x0A][0x3D rrr]\nmode 1\n");
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    const QString console = arguments.contains("--demo")
                                ? host.out.section(QStringLiteral("Console:\n"), 1).section(QStringLiteral("\nSwitched off."), 0, 0)
                                : host.out;
    QVERIFY2(console.contains("READ: 0x"), qPrintable(host.out));
    QVERIFY(!console.contains(stamp));

    const QStringList lines = QString::fromUtf8(contents(log)).split('\n');
    QVERIFY2(lines.last().isEmpty(), "the log's last line is ended");
    QStringList commands;
    QString shown;
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QRegularExpressionMatch match = logLine.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        if (match.captured(2) == ">") {
            commands << match.captured(3);
            continue;
        }
        shown += match.captured(3);
        // A command, and the log's end, end the log's line, not the
        // console's: the prompt it went out at.
        if (i + 2 < lines.size() && logLine.match(lines[i + 1]).captured(2) == "<")
            shown += '\n';
    }
    QCOMPARE(shown.trimmed(), console.trimmed());
    // On a line, the greeting goes first.
    QCOMPARE(commands.mid(commands.indexOf("format 0"), 4), (QStringList{"format 0", "mode 4", "supply on", "pullup on"}));
    QCOMPARE(commands.indexOf("format 0"), onALine ? 1 : 0);
    if (arguments.contains("--script"))
        QCOMPARE(commands.mid(commands.size() - 2), (QStringList{"[0x3C 0x0A][0x3D rrr]", "mode 1"}));
}

// A log is added to, never written over.
void TestSession::logAppends()
{
    const QString log = file(QStringLiteral("appended.log"));
    QFile earlier(log);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("kept from before\n");
    earlier.close();
    QByteArray before = contents(log);
    for (const char *script : {"[0x3C 0x0A][0x3D rrr]\n", "mode 1\n"}) {
        const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", "-", "--log", log}, script);
        QCOMPARE(host.exitCode, 0);
        const QByteArray after = contents(log);
        QVERIFY(after.startsWith(before));
        QVERIFY2(after.mid(before.size()).contains(QByteArray(" > ") + QByteArray(script).trimmed() + '\n'),
                 after.constData());
        before = after;
    }
}

// Each piece is in the file as it comes: minihost killed, with the last
// prompt still on its line, loses nothing of what it had shown.
void TestSession::logKeptWhenKilled()
{
    const QString log = file(QStringLiteral("killed.log"));
    ChildProcess host;
    host.setProcessEnvironment(withoutDisplay());
    host.start(MINIHOST_PATH, {"--script", "-", "--log", log});
    host.write("[0x3C 0x0A][0x3D rrr]\n");
    QVERIFY(host.waitForReadyRead(20000));
    QString shown;
    QVERIFY(runEventsUntil([&] {
        shown += QString::fromLocal8Bit(host.readAllStandardOutput());
        return shown.endsWith("I2C STOP BIT\nI2C>");
    }, 20000));
    host.kill();
    QVERIFY(host.waitForFinished(20000));
    const QString logged = QString::fromUtf8(contents(log));
    QVERIFY2(logged.endsWith(" < I2C STOP BIT\n" + logged.section('\n', -1)), qPrintable(logged));
    QVERIFY2(logged.section('\n', -1).contains(QRegularExpression("^" + stamp.pattern() + " < I2C>$")),
             qPrintable(logged));
}

// What the adapter said and was sent, in the log: every line after its
// time stamp, however the pieces begin and end, and no empty line at its
// end. Each piece is "> " a command sent or "< " text the console shows.
void TestSession::logStampsEveryLine_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("last text ends in a line break") << QStringList{"> mode 1", "< mode 1\nHiZ>\n"}
                                                    << QStringList{"> mode 1", "< mode 1", "< HiZ>"};
    QTest::newRow("last text without a line break") << QStringList{"< \nHiZ>"} << QStringList{"< ", "< HiZ>"};
    QTest::newRow("own output that begins with a line break")
        << QStringList{"< I2C>", "< \nRESET\n\nI2C>", "< \n"} << QStringList{"< I2C>", "< RESET", "< ", "< I2C>"};
    QTest::newRow("a command after a prompt") << QStringList{"< I2C>", "> [0x3D r]", "< READ: 0x48\n"}
                                              << QStringList{"< I2C>", "> [0x3D r]", "< READ: 0x48"};
    QTest::newRow("a line in pieces") << QStringList{"< RE", "< AD", "< \nI2C>"} << QStringList{"< READ", "< I2C>"};
}

void TestSession::logStampsEveryLine()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, logged);

    BusAdapter bus(SimClock::Manual);
    SimulatedAdapter adapter(&bus);
    const QString name = file(QStringLiteral("stamped-%1.log").arg(QTest::currentDataTag()).replace(' ', '-'));
    {
        SessionLog log;
        QString error;
        QVERIFY2(log.open(name, &error), qPrintable(error));
        log.attach(&adapter);
        for (const QString &piece : std::as_const(pieces)) {
            if (piece.startsWith('>'))
                emit adapter.sent(piece.mid(2));
            else
                emit adapter.output(piece.mid(2));
        }
        log.close();
        QVERIFY(!heldOpen(name));
    }
    const QByteArray text = contents(name);
    QVERIFY2(text.endsWith('\n') && !text.endsWith("\n\n"), text.constData());
    QStringList lines;
    for (const QString &line : QString::fromUtf8(text).split('\n')) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = logLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        lines << match.captured(2) + ' ' + match.captured(3);
    }
    QCOMPARE(text.count('\n'), lines.size());
    QCOMPARE(lines, logged);
}

void TestSession::sessionFileRefused_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("says");

    QTest::newRow("a log that is a FIFO") << "--log" << "fifo" << "the log %1 is not a regular file";
    QTest::newRow("a log that is a folder") << "--log" << "folder" << "the log %1 is not a regular file";
    QTest::newRow("a log that is a device") << "--log" << "/dev/null" << "the log %1 is not a regular file";
    QTest::newRow("a log in no folder") << "--log" << "none/x.log" << "cannot open the log %1: ";
    QTest::newRow("a recording that is a FIFO") << "--record" << "fifo" << "the recording %1 is not a regular file";
    QTest::newRow("a recording that is a device") << "--record" << "/dev/zero"
                                                   << "the recording %1 is not a regular file";
    // Truncated, or added to, it would be root's file that is written.
    const QString link = QStringLiteral("is a symbolic link: a log or recording is never written through one");
    QTest::newRow("a log that is a planted link") << "--log" << "link" << "the log %1 " + link;
    QTest::newRow("a recording that is a planted link") << "--record" << "link" << "the recording %1 " + link;
    QTest::newRow("a recording that is a link to nothing yet") << "--record" << "dangling"
                                                               << "the recording %1 " + link;
}

// Refused by name before anything is sent, and never waited on.
void TestSession::sessionFileRefused()
{
    QFETCH(QString, option);
    QFETCH(QString, name);
    QFETCH(QString, says);

    QString path = name.startsWith('/') ? name : file(name);
    if (name == "fifo" && !QFile::exists(path))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (name == "folder")
        QVERIFY(QDir(folder.path()).mkpath(name));
    const QString target = file(QStringLiteral("root's file %1").arg(QTest::currentDataTag()));
    if (name == "link" || name == "dangling") {
        QFile::remove(target);
        path = plantedLink(QStringLiteral("planted %1").arg(QTest::currentDataTag()), target);
        if (path.isEmpty())
            QSKIP("needs root and setpriv to plant a link as nobody");
        QFile own(target);
        QVERIFY(name == "dangling" || (own.open(QIODevice::WriteOnly) && own.write("root's\n") == 7));
    }
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", "-", "--port", "/nonexistent/tty", option, path});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 2);
    QVERIFY2(host.err.startsWith("minihost: " + says.arg(path)), qPrintable(host.err));
    QVERIFY(host.out.isEmpty());
    if (name == "link")
        QCOMPARE(contents(target), QByteArray("root's\n"));
    if (name == "dangling")
        QVERIFY(!QFile::exists(target));
}

QString TestSession::plantedLink(const QString &name, const QString &target)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        return QString();
    // A folder all may write to, as /tmp is, in one nobody may pass through.
    const QString shared = file(QStringLiteral("shared"));
    if (!QDir().mkpath(shared) || ::chmod(QFile::encodeName(shared).constData(), 01777) != 0
        || ::chmod(QFile::encodeName(folder.path()).constData(), 0711) != 0)
        return QString();
    const QString link = shared + '/' + name;
    QFile::remove(link);
    const ProgramRun planted = runProgram(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "ln",
                                                    "-s", target, link});
    struct stat made;
    if (!planted.finished || planted.exitCode != 0 || ::lstat(QFile::encodeName(link).constData(), &made) != 0
        || !S_ISLNK(made.st_mode) || made.st_uid == 0) {
        qWarning("nobody could not plant %s: %s", qPrintable(link), qPrintable(planted.err));
        return QString();
    }
    return link;
}

// File > Log to file... takes the file chosen and logs to it until it is
// unchecked; File > Record... records the simulation as its line would
// carry it.
void TestSession::fileMenuLogs()
{
    BusAdapter bus(SimClock::Manual);
    SimulatedAdapter adapter(&bus);
    SessionLog log;
    SessionRecorder recorder;
    adapter.setUpForI2c();
    QVERIFY(adapter.waitForIdle(10000));
    HostWindow window(&adapter, {});
    QVERIFY(!window.logAction()->isVisible());
    window.setSessionFiles(&log, &recorder);
    QVERIFY(window.logAction()->isVisible() && !window.logAction()->isChecked());
    window.show();

    QString name = file(QStringLiteral("menu.log"));
    // The dialog is modal: answered from within its own event loop.
    std::function<void()> answer = [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, &window, answer);
            return;
        }
        dialog->selectFile(name);
        static_cast<QDialog *>(dialog)->accept();
    };
    QTimer::singleShot(0, &window, answer);
    window.logAction()->trigger();
    QVERIFY(window.logAction()->isChecked());
    QCOMPARE(log.fileName(), name);
    QSignalSpy replies(&adapter, &Adapter::reply);
    QVERIFY(window.runCommand(QStringLiteral("[0x3C 0x0A][0x3D rrr]")));
    QVERIFY(replies.wait(10000));
    const QByteArray logged = contents(name);
    QVERIFY2(logged.contains(" > [0x3C 0x0A][0x3D rrr]\n") && logged.contains(" < READ: 0x33 NACK\n"), logged.constData());
    QVERIFY(!window.console()->toPlainText().contains(stamp));

    window.logAction()->trigger();
    QVERIFY(!window.logAction()->isChecked() && !log.isOpen());
    QVERIFY(window.runCommand(QStringLiteral("mode 1")));
    QVERIFY(replies.wait(10000));
    QCOMPARE(contents(name), logged + '\n');

    name = file(QStringLiteral("menu.rec"));
    QTimer::singleShot(0, &window, answer);
    window.recordAction()->trigger();
    QVERIFY(window.recordAction()->isChecked() && recorder.isOpen());
    bus.clock().advance(1500);
    QVERIFY(window.runCommand(QStringLiteral("mode 4")));
    QVERIFY(replies.wait(10000));
    window.recordAction()->trigger();
    QVERIFY(!window.recordAction()->isChecked() && !recorder.isOpen());
    QVERIFY(window.runCommand(QStringLiteral("mode 1")));
    QVERIFY(replies.wait(10000));
    QList<Recording::Piece> pieces;
    QString error;
    int cutLine = -1;
    QVERIFY2(Recording::read(name, &pieces, &error, &cutLine), qPrintable(error));
    QCOMPARE(cutLine, 0);
    const QList<QPair<Recording::Who, QByteArray>> expected{
        {Recording::Who::Host, "mode 4\r\n"},
        {Recording::Who::Reply, "mode 4\r\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on\r\nI2C>"}};
    QCOMPARE(runsOf(pieces), expected);
    // At the simulated clock's time since the recording began.
    QCOMPARE(pieces.first().us, 1500000);
    QCOMPARE(contents(name).count("\n# the simulation, in-process\n"), 1);
}

void TestSession::fileMenuRefusesALink_data()
{
    QTest::addColumn<bool>("logging");

    QTest::newRow("Log to file...") << true;
    QTest::newRow("Record...") << false;
}

// The File menu's choices are refused on a planted link as the options are,
// and root's file is left as it was.
void TestSession::fileMenuRefusesALink()
{
    QFETCH(bool, logging);

    const QString target = file(QStringLiteral("root's file of the menu %1").arg(logging));
    QFile own(target);
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write("root's\n") == 7);
    own.close();
    const QString link = plantedLink(QStringLiteral("menu %1").arg(logging), target);
    if (link.isEmpty())
        QSKIP("needs root and setpriv to plant a link as nobody");
    // Only a line is recorded.
    Served served;
    QVERIFY2(served.path.startsWith("/dev/"), served.path.constData());
    SerialAdapter line(QString::fromLocal8Bit(served.path), 115200, AdapterProfile::simulated());
    QString error;
    QVERIFY2(line.open(&error), qPrintable(error));
    QVERIFY(line.waitForIdle(10000));
    SessionLog log;
    SessionRecorder recorder;
    HostWindow window(&line, {});
    window.setSessionFiles(&log, &recorder);
    window.show();
    // A recording is written anew: the dialog asks first, as it would of
    // any file there.
    std::function<void()> answer = [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog || !logging)
            QTimer::singleShot(10, &window, answer);
        if (!dialog)
            return;
        dialog->selectFile(link);
        static_cast<QDialog *>(dialog)->accept();
    };
    QTimer::singleShot(0, &window, answer);
    QAction *action = logging ? window.logAction() : window.recordAction();
    action->trigger();
    QVERIFY(!action->isChecked() && !log.isOpen() && !recorder.isOpen());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("the %1 %2 is a symbolic link: a log or recording is never written through one")
                 .arg(logging ? "log" : "recording", link));
    QCOMPARE(contents(target), QByteArray("root's\n"));
}

void TestSession::fullDisk_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("smallDisk");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a log on a full disk") << "--log" << true << "No space left on device";
    QTest::newRow("a recording on a full disk") << "--record" << true << "No space left on device";
    QTest::newRow("a log past the size limit") << "--log" << false << "File too large";
    QTest::newRow("a recording past the size limit") << "--record" << false << "File too large";
}

// A file that cannot take more: the reason is said, once, the run goes on
// and exits 1, and a recording ends in its last whole line.
void TestSession::fullDisk()
{
    QFETCH(QString, option);
    QFETCH(bool, smallDisk);
    QFETCH(QString, reason);

    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString disk = file(tag);
    QVERIFY(QDir().mkpath(disk));
    QStringList program{QStandardPaths::findExecutable(QStringLiteral("prlimit")), "--fsize=8192"};
    if (smallDisk) {
        if (::geteuid() != 0 || runProgram("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}).exitCode != 0)
            QSKIP("needs root to mount a small filesystem");
        program = QStringList();
    } else if (program.first().isEmpty()) {
        QSKIP("needs prlimit");
    }
    const auto unmount = qScopeGuard([&] {
        if (smallDisk)
            runProgram("umount", {disk});
    });
    // All but 8 KiB taken, so that a few replies fill it.
    QFile filler(disk + "/filler");
    QVERIFY(!smallDisk || (filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(56 << 10, 'f')) == 56 << 10));
    filler.close();
    const QString name = disk + "/session";
    Served served({"--baud", "0"});
    QVERIFY2(served.path.startsWith("/dev/"), served.path.constData());
    program << MINIHOST_PATH << "--script" << "-" << "--port" << QString::fromLocal8Bit(served.path) << option << name;
    const ProgramRun host = runProgram(program.takeFirst(), program, "format 0\n" + QByteArray("help\n").repeated(20));
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 1);
    const bool logging = option == "--log";
    const QString says = QStringLiteral("minihost: the %1 %2 cannot be written (%3): %4 stopped\n")
                             .arg(logging ? "log" : "recording", name, reason, logging ? "logging" : "recording");
    QVERIFY2(host.err.contains(says), qPrintable(host.err));
    QCOMPARE(host.err.count("cannot be written"), 1);
    // The run went on to its end.
    QCOMPARE(host.out.count("help\n"), 20);
    const QByteArray written = contents(name);
    QVERIFY(written.size() > 1000);
    if (logging) {
        for (const QString &line : QString::fromUtf8(written).split('\n', Qt::SkipEmptyParts))
            QVERIFY2(logLine.match(line).hasMatch(), qPrintable(line));
        return;
    }
    QVERIFY(written.endsWith('\n'));
    QList<Recording::Piece> pieces;
    QString error;
    int cutLine = -1;
    QVERIFY2(Recording::read(name, &pieces, &error, &cutLine), qPrintable(error));
    QCOMPARE(cutLine, 0);
    QVERIFY(!pieces.isEmpty());
}

// Every byte comes back from the file as it went in, with its time and
// who sent it.
void TestSession::recordingQuotesEveryByte()
{
    QByteArray every;
    for (int byte = 0; byte < 256; ++byte)
        every += char(byte);
    const QList<Recording::Piece> pieces{{0, Recording::Who::Host, "\r\n"},
                                         {1, Recording::Who::Reply, every},
                                         {1000000, Recording::Who::Unasked, "\"\\x41\""},
                                         {36000000123, Recording::Who::Reply, QByteArray()}};
    const QString name = file(QStringLiteral("every.rec"));
    QFile write(name);
    QVERIFY(write.open(QIODevice::WriteOnly));
    write.write(QByteArray(Recording::Header) + "\n# a remark\n\n");
    for (const Recording::Piece &piece : pieces)
        write.write(Recording::line(piece));
    write.close();
    QVERIFY2(!contents(name).contains('\0') && !contents(name).contains('\x7f'), "only printable text");

    QList<Recording::Piece> read;
    QString error;
    int cutLine = -1;
    QVERIFY2(Recording::read(name, &read, &error, &cutLine), qPrintable(error));
    QCOMPARE(cutLine, 0);
    QCOMPARE(read.size(), pieces.size());
    for (int i = 0; i < pieces.size(); ++i) {
        QCOMPARE(read[i].us, pieces[i].us);
        QCOMPARE(int(read[i].who), int(pieces[i].who));
        QCOMPARE(read[i].bytes, pieces[i].bytes);
    }
}

// On a line of the test's own: the prompt that answers the greeting and
// a command's reply are replies, a banner the adapter sends between them
// came unasked; each piece at its time, which no byte can beat.
void TestSession::recordingTellsRepliesFromUnasked()
{
    int master = -1;
    int slave = -1;
    char name[256];
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    const auto closeEnds = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    termios raw;
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    const QString recording = file(QStringLiteral("own.rec"));
    SessionRecorder recorder;
    QString error;
    QVERIFY2(recorder.open(recording, &error), qPrintable(error));
    SerialAdapter line(QString::fromLocal8Bit(name), 115200, AdapterProfile::simulated());
    recorder.attach(&line);
    QVERIFY2(line.open(&error), qPrintable(error));
    QByteArray heard;
    const auto hear = [&](const QByteArray &what) {
        return runEventsUntil([&] {
            heard += readAvailable(master);
            return heard.endsWith(what);
        }, 10000);
    };
    QVERIFY(hear("\r\n"));
    QElapsedTimer sinceGreeting;
    sinceGreeting.start();
    QVERIFY(writeAll(master, "\r\nHiZ>"));
    QVERIFY(line.waitForIdle(10000));
    // Unasked, well after the greeting.
    QTest::qWait(qMax(qint64(0), 100 - sinceGreeting.elapsed()));
    QSignalSpy output(&line, &Adapter::output);
    QVERIFY(writeAll(master, "\r\nBANNER v1\r\nHiZ>"));
    QVERIFY(output.wait(10000));
    QVERIFY(line.waitForIdle(10000));
    QVERIFY(line.send(QStringLiteral("format 0")));
    QVERIFY(hear("format 0\r\n"));
    QVERIFY(writeAll(master, "format 0\r\nFormat: hex\r\nHiZ>"));
    QVERIFY(line.waitForIdle(10000));
    recorder.close();

    QList<Recording::Piece> pieces;
    int cutLine = -1;
    QVERIFY2(Recording::read(recording, &pieces, &error, &cutLine), qPrintable(error));
    QCOMPARE(cutLine, 0);
    QList<qint64> runStartUs;
    const QList<QPair<Recording::Who, QByteArray>> runs = runsOf(pieces, &runStartUs);
    const QList<QPair<Recording::Who, QByteArray>> expected{
        {Recording::Who::Host, "\r\n"},
        {Recording::Who::Reply, "\r\nHiZ>"},
        {Recording::Who::Unasked, "\r\nBANNER v1\r\nHiZ>"},
        {Recording::Who::Host, "format 0\r\n"},
        {Recording::Who::Reply, "format 0\r\nFormat: hex\r\nHiZ>"}};
    QCOMPARE(runs.size(), expected.size());
    for (int i = 0; i < runs.size(); ++i) {
        QCOMPARE(int(runs[i].first), int(expected[i].first));
        QCOMPARE(runs[i].second, expected[i].second);
    }
    QVERIFY2(runStartUs[2] - runStartUs[0] >= 100000, qPrintable(QString::number(runStartUs[2] - runStartUs[0])));
}

QList<QPair<Recording::Who, QByteArray>> TestSession::runsOf(const QList<Recording::Piece> &pieces,
                                                            QList<qint64> *startsUs)
{
    QList<QPair<Recording::Who, QByteArray>> runs;
    for (const Recording::Piece &piece : pieces) {
        if (runs.isEmpty() || runs.last().first != piece.who) {
            runs.append({piece.who, QByteArray()});
            if (startsUs)
                *startsUs << piece.us;
        }
        runs.last().second += piece.bytes;
    }
    return runs;
}

// An adapter gone, as the window lets go of one it turned from, is
// forgotten: another made where it was is recorded, and a recording begun
// after it does not ask it the time.
void TestSession::recordingOutlivesItsAdapters()
{
    BusAdapter bus(SimClock::Manual);
    SessionRecorder recorder;
    auto gone = std::make_unique<SimulatedAdapter>(&bus);
    recorder.attach(gone.get());
    QVERIFY(gone->waitForIdle(10000));
    gone.reset();
    const auto adapter = std::make_unique<SimulatedAdapter>(&bus);
    recorder.attach(adapter.get());
    const QString recording = file(QStringLiteral("outlived.rec"));
    QString error;
    QVERIFY2(recorder.open(recording, &error), qPrintable(error));
    QVERIFY(adapter->send(QStringLiteral("mode 4")));
    QVERIFY(adapter->waitForIdle(10000));
    recorder.close();
    QList<Recording::Piece> pieces;
    int cutLine = -1;
    QVERIFY2(Recording::read(recording, &pieces, &error, &cutLine), qPrintable(error));
    QCOMPARE(cutLine, 0);
    const QList<QPair<Recording::Who, QByteArray>> expected{
        {Recording::Who::Host, "\r\n"},
        {Recording::Who::Reply, "\r\nHiZ>"},
        {Recording::Who::Host, "mode 4\r\n"},
        {Recording::Who::Reply, "mode 4\r\nFormat: decimal (1) | Mode: I2C (4) | Supply: off | Pull-ups: off\r\nI2C>"}};
    QCOMPARE(runsOf(pieces), expected);
}

// Each adapter attached before the recording opens is timed from the
// opening, each on its own clock; one attached while it is open goes on
// from the last piece's time.
void TestSession::recordingTimedFromItsOpening()
{
    BusAdapter buses[2];
    std::unique_ptr<SimulatedAdapter> adapters[2];
    SessionRecorder recorder;
    for (int i = 0; i < 2; ++i) {
        adapters[i] = std::make_unique<SimulatedAdapter>(&buses[i]);
        recorder.attach(adapters[i].get());
        QVERIFY(adapters[i]->waitForIdle(10000));
        buses[i].clock().advance(700 + 100 * i);
    }
    const QString recording = file(QStringLiteral("timed.rec"));
    QString error;
    QVERIFY2(recorder.open(recording, &error), qPrintable(error));
    for (int i = 0; i < 2; ++i) {
        buses[i].clock().advance(300);
        QVERIFY(adapters[i]->send(QStringLiteral("mode 4")));
        QVERIFY(adapters[i]->waitForIdle(10000));
    }
    // One attached later goes on from the last piece's time, on its clock.
    BusAdapter later;
    later.clock().advance(5000);
    SimulatedAdapter laterAdapter(&later);
    recorder.attach(&laterAdapter);
    later.clock().advance(200);
    QVERIFY(laterAdapter.waitForIdle(10000));
    recorder.close();
    QList<Recording::Piece> pieces;
    int cutLine = -1;
    QVERIFY2(Recording::read(recording, &pieces, &error, &cutLine), qPrintable(error));
    QCOMPARE(cutLine, 0);
    QList<qint64> times;
    for (const Recording::Piece &piece : std::as_const(pieces))
        times << piece.us;
    QCOMPARE(times, (QList<qint64>{300000, 300000, 300000, 300000, 500000, 500000}));
}

void TestSession::recordingNamesItsAdapterOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("onALine");

    QTest::newRow("the window on a line") << QStringList() << true;
    QTest::newRow("the window in-process") << QStringList() << false;
    QTest::newRow("a script on a line") << QStringList{"--script", "-"} << true;
    QTest::newRow("the demo in-process") << QStringList{"--demo", "--pause", "0"} << false;
}

// However often minihost hands the adapter to the recording, it is named
// once, and each of its pieces is there once.
void TestSession::recordingNamesItsAdapterOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, onALine);

    const bool window = arguments.isEmpty();
    std::unique_ptr<Served> served;
    QString named = QStringLiteral("# the simulation, in-process\n");
    if (onALine) {
        served.reset(new Served);
        QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
        arguments << "--port" << QString::fromLocal8Bit(served->path);
        named = QStringLiteral("# the line %1\n").arg(QString::fromLocal8Bit(served->path));
    }
    const QString recording = file(QStringLiteral("named %1.rec").arg(QTest::currentDataTag()));
    ChildProcess host;
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(MINIHOST_PATH, arguments + QStringList{"--record", recording});
    host.closeWriteChannel();
    // The greeting answered: the window rests there.
    const QByteArray greeted = "reply \"\\r\\nHiZ>\"\n";
    QVERIFY2(runEventsUntil([&] { return contents(recording).contains(greeted); }, 20000), contents(recording).constData());
    // The window goes on until it is closed; the others end by themselves.
    if (window) {
        QVERIFY2(host.state() == QProcess::Running, host.readAllStandardError().constData());
        host.kill();
    }
    QVERIFY(host.state() == QProcess::NotRunning || host.waitForFinished(20000));
    if (!window)
        QCOMPARE(host.exitCode(), 0);
    const QByteArray text = contents(recording);
    QCOMPARE(text.count(named.toUtf8()), 1);
    QCOMPARE(text.count(" host \"\\r\\n\"\n"), 1);
    // A piece recorded twice is the same line twice in a row, time and all;
    // the line may cut a later reply so that a piece of it looks like the
    // greeting's reply, but not at the same moment.
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).isEmpty() || lines.at(i) != lines.at(i - 1), lines.at(i).constData());
    static const QRegularExpression greeting(QStringLiteral(" host \"\\\\r\\\\n\"\n[0-9.]+ reply \"\\\\r\\\\nHiZ>\"\n"));
    QVERIFY2(greeting.match(QString::fromLatin1(text)).hasMatch(), text.constData());
}

// The same script in-process and over simadapter: the same bytes both ways,
// echo, CR LF and prompts.
void TestSession::simulationRecordedAsItsLine()
{
    const QByteArray script = "[0x3C 0x0A][0x3D rrr]\nmode 1\nhelp\nmode 4\n[0x3C 0x0A]\n";
    QList<QPair<Recording::Who, QByteArray>> runs[2];
    for (const bool onALine : {false, true}) {
        QStringList arguments{"--script", "-"};
        std::unique_ptr<Served> served;
        if (onALine) {
            served.reset(new Served);
            QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
            arguments << "--port" << QString::fromLocal8Bit(served->path);
        }
        const QString recording = file(QStringLiteral("as-its-line-%1.rec").arg(onALine));
        const ProgramRun host = runProgram(MINIHOST_PATH, arguments + QStringList{"--record", recording}, script);
        QVERIFY(host.finished);
        QCOMPARE(host.exitCode, 0);
        QList<Recording::Piece> pieces;
        QString error;
        int cutLine = -1;
        QVERIFY2(Recording::read(recording, &pieces, &error, &cutLine), qPrintable(error));
        QCOMPARE(cutLine, 0);
        runs[onALine] = runsOf(pieces);
    }
    QVERIFY(runs[0].size() > 10);
    QCOMPARE(runs[0], runs[1]);
}

QStringList TestSession::recordDemo(const QString &recording, bool onALine)
{
    // In-process, simulated pauses long enough for the chip to measure.
    QStringList arguments{"--demo", "--pause", "300", "--field", "0.1,-0.2,0.3"};
    std::unique_ptr<Served> served;
    if (onALine) {
        served.reset(new Served({"--field", "0.1,-0.2,0.3"}));
        arguments = QStringList{"--demo", "--pause", "0", "--port", QString::fromLocal8Bit(served->path)};
    }
    const ProgramRun host = runProgram(MINIHOST_PATH, arguments + QStringList{"--record", recording});
    if (host.exitCode != 0)
        qWarning("%s", qPrintable(host.out + host.err));
    QStringList readings;
    for (auto it = readingLine.globalMatch(host.out); it.hasNext();)
        readings << it.next().captured(0);
    return readings;
}

void TestSession::replayedDemoPasses_data()
{
    QTest::addColumn<bool>("onALine");

    QTest::newRow("recorded over simadapter") << true;
    QTest::newRow("recorded in-process") << false;
}

// The demo recorded over simadapter, or on the simulation in-process, and
// replayed with nothing behind the line but the recording: the same
// readings, and it passes.
void TestSession::replayedDemoPasses()
{
    QFETCH(bool, onALine);

    const QString recording = file(QStringLiteral("demo-%1.rec").arg(onALine));
    const QStringList recorded = recordDemo(recording, onALine);
    QCOMPARE(recorded.size(), 3);
    QVERIFY2(!recorded.first().contains(QRegularExpression("X= +0 Y= +0 Z= +0")), qPrintable(recorded.first()));

    Served replay({"--replay", recording});
    QVERIFY2(replay.path.startsWith("/dev/"), replay.path.constData());
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo", "--pause", "0", "--port", QString::fromLocal8Bit(replay.path)});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    QVERIFY(host.out.endsWith("Demo passed\n"));
    QStringList replayed;
    for (auto it = readingLine.globalMatch(host.out); it.hasNext();)
        replayed << it.next().captured(0);
    QCOMPARE(replayed, recorded);
    // The host has left: so does the replay, content.
    QVERIFY(replay.process.state() == QProcess::NotRunning || replay.process.waitForFinished(20000));
    QCOMPARE(replay.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(replay.process.exitCode(), 0);
}

// A host that sends another command than the recorded one hears of it, the
// replay says so and exits 1 once the host has left.
void TestSession::replayTellsAChangedCommand()
{
    const QString recording = file(QStringLiteral("changed.rec"));
    QCOMPARE(recordDemo(recording).size(), 3);
    QByteArray text = contents(recording);
    QVERIFY(text.contains(" host \"supply on\\r\\n\""));
    text.replace(" host \"supply on\\r\\n\"", " host \"supply off\\r\\n\"");
    QFile write(recording);
    QVERIFY(write.open(QIODevice::WriteOnly | QIODevice::Truncate));
    write.write(text);
    write.close();

    Served replay({"--replay", recording});
    QVERIFY2(replay.path.startsWith("/dev/"), replay.path.constData());
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", "-", "--port", QString::fromLocal8Bit(replay.path),
                                                       "--adapter-profile", impatient},
                                       "[0x3C 0x0A][0x3D rrr]\n");
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 1);
    const QString says = "simadapter: the host sent \"supply on\" where the recording has \"supply off\" (command 4)";
    QVERIFY2(host.out.contains(says), qPrintable(host.out));
    QVERIFY(replay.process.state() == QProcess::NotRunning || replay.process.waitForFinished(20000));
    QCOMPARE(replay.process.exitCode(), 1);
    QVERIFY2(QString::fromLocal8Bit(replay.process.readAllStandardError()).startsWith(says + '\n'),
             "said on standard error");
}

void TestSession::replayKeepsTheClock_data()
{
    QTest::addColumn<bool>("early");

    QTest::newRow("a host that waits") << false;
    QTest::newRow("a host that does not wait for the banner") << true;
}

// A reply goes at its recorded pace after its command, an unasked banner
// on its clock, and nothing before its time or out of its order, however
// early the host's next command comes.
void TestSession::replayKeepsTheClock()
{
    QFETCH(bool, early);

    const QString recording = file(QStringLiteral("clock-%1.rec").arg(early));
    QFile write(recording);
    QVERIFY(write.open(QIODevice::WriteOnly));
    write.write("minihost recording 1\n"
                "0.000100 host \"\\r\\n\"\n"
                "0.050100 reply \"\\r\\nHiZ>\"\n"
                "0.300100 unasked \"\\r\\nBANNER\\r\\nHiZ>\"\n"
                "0.400000 host \"mode 4\\r\\n\"\n"
                "0.400500 reply \"mode 4\\r\\n\"\n"
                "0.600500 reply \"I2C>\"\n");
    write.close();
    Served replay({"--replay", recording});
    QVERIFY2(replay.path.startsWith("/dev/"), replay.path.constData());
    const int host = ::open(replay.path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(host >= 0);
    auto closeHost = qScopeGuard([host] { ::close(host); });
    termios raw;
    ::tcgetattr(host, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(host, TCSANOW, &raw);

    QElapsedTimer clock;
    QByteArray heard;
    // When what was heard first ended so, in ms on the clock.
    const auto until = [&](const QByteArray &end) -> qint64 {
        while (!heard.endsWith(end)) {
            pollfd line{host, POLLIN, 0};
            if (::poll(&line, 1, 10000) <= 0)
                return -1;
            heard += readAvailable(host);
        }
        return clock.elapsed();
    };
    clock.start();
    QVERIFY(writeAll(host, "\r\n"));
    QVERIFY(until("\r\nHiZ>") >= 50);
    qint64 commandAt = clock.elapsed();
    if (early) {
        // Its answer waits for the banner recorded before its command.
        QVERIFY(writeAll(host, "mode 4\r\n"));
        QVERIFY(until("I2C>") >= 300);
    } else {
        QVERIFY(until("\r\nBANNER\r\nHiZ>") >= 300);
        commandAt = clock.elapsed();
        QVERIFY(writeAll(host, "mode 4\r\n"));
    }
    const qint64 answered = until("mode 4\r\nI2C>");
    QVERIFY2(answered >= commandAt + 200, qPrintable(QString::number(answered - commandAt)));
    QCOMPARE(heard, QByteArray("\r\nHiZ>\r\nBANNER\r\nHiZ>mode 4\r\nI2C>"));

    closeHost.dismiss();
    ::close(host);
    QVERIFY(replay.process.state() == QProcess::NotRunning || replay.process.waitForFinished(20000));
    QCOMPARE(replay.process.exitCode(), 0);
}

void TestSession::replayRefuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("says");

    const QByteArray header = QByteArray(Recording::Header) + '\n';
    QTest::newRow("empty") << QByteArray() << "the recording %1, line 1: empty, not a recording";
    QTest::newRow("no header") << QByteArray("0.000001 host \"\\r\\n\"\n")
                               << "the recording %1, line 1: does not begin with \"minihost recording 1\"";
    QTest::newRow("a line too long") << header + "0.000001 host \"" + QByteArray(9000, 'a') + "\"\n"
                                     << "the recording %1, line 2: longer than 8192 characters";
    QTest::newRow("endless line") << header + QByteArray(20000, 'a') << "the recording %1, line 2: longer than 8192 characters";
    QTest::newRow("time in milliseconds") << header + "0.001 host \"\\r\\n\"\n"
                                          << "the recording %1, line 2: wants seconds with six decimals, who and the quoted bytes";
    QTest::newRow("who is it") << header + "0.000001 adapter \"x\"\n"
                               << "the recording %1, line 2: \"adapter\" is neither host, reply nor unasked";
    QTest::newRow("unquoted") << header + "0.000001 reply x\n"
                              << "the recording %1, line 2: the bytes are not quoted as a recording quotes them";
    QTest::newRow("an escape it has not") << header + "0.000001 reply \"\\q\"\n"
                                          << "the recording %1, line 2: the bytes are not quoted as a recording quotes them";
    QTest::newRow("half an escape") << header + "0.000001 reply \"\\x4\"\n"
                                    << "the recording %1, line 2: the bytes are not quoted as a recording quotes them";
    // A line cut short is the last one: one followed by a line break is
    // malformed.
    QTest::newRow("a cut line with its line break") << header + "0.000100 host \"\\r\\n\"\n0.300100 unasked \"\\r\\nBAN\n"
                                                    << "the recording %1, line 3: the bytes are not quoted as a recording quotes them";
    QTest::newRow("time going back") << header + "# one\n1.000000 host \"\\r\\n\"\n0.500000 reply \"x\"\n"
                                     << "the recording %1, line 4: earlier than the line before";
    QTest::newRow("larger than a recording may be") << QByteArray("sparse") << "the recording %1 is larger than 64 MiB";
    QTest::newRow("a FIFO") << QByteArray("fifo") << "the recording %1 is not a regular file";
}

// A recording is outside input: bounded, and refused by name and line.
void TestSession::replayRefuses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, says);

    const QString name = file(QStringLiteral("refused-%1.rec").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (text == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else {
        QFile write(name);
        QVERIFY(write.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (text == "sparse")
            QVERIFY(write.resize(Recording::MaxFileBytes + 1));
        else
            write.write(text);
    }
    const ProgramRun replay = runProgram(SIMADAPTER_PATH, {"--replay", name});
    QVERIFY(replay.finished);
    QCOMPARE(replay.exitCode, 2);
    QVERIFY2(replay.err.startsWith("simadapter: " + says.arg(name) + '\n'), qPrintable(replay.err));
    QVERIFY(replay.out.isEmpty());
}

void TestSession::replayPlaysUpToACutLine_data()
{
    QTest::addColumn<QByteArray>("cut");

    QTest::newRow("cut in its bytes") << QByteArray("0.300100 unasked \"\\r\\nBAN");
    QTest::newRow("cut before its line break") << QByteArray("0.300100 unasked \"\\r\\nBANNER\\r\\n\"");
    QTest::newRow("cut in its time") << QByteArray("0.30");
}

// A last line without its line break was cut as it was written, by a full
// disk say: the replay says so and plays what came before it.
void TestSession::replayPlaysUpToACutLine()
{
    QFETCH(QByteArray, cut);

    const QString recording = file(QStringLiteral("cut-%1.rec").arg(QTest::currentDataTag()).replace(' ', '-'));
    QFile write(recording);
    QVERIFY(write.open(QIODevice::WriteOnly));
    write.write("minihost recording 1\n"
                "0.000100 host \"\\r\\n\"\n"
                "0.050100 reply \"\\r\\nHiZ>\"\n" + cut);
    write.close();
    Served replay({"--replay", recording});
    QVERIFY2(replay.path.startsWith("/dev/"), replay.path.constData());
    const int host = ::open(replay.path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(host >= 0);
    auto closeHost = qScopeGuard([host] { ::close(host); });
    termios raw;
    ::tcgetattr(host, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(host, TCSANOW, &raw);
    QVERIFY(writeAll(host, "\r\n"));
    QByteArray heard;
    QVERIFY(runEventsUntil([&] {
        heard += readAvailable(host);
        return heard.endsWith("HiZ>");
    }, 10000));
    // Past the cut line's time, nothing of it has come.
    QTest::qWait(500);
    heard += readAvailable(host);
    QCOMPARE(heard, QByteArray("\r\nHiZ>"));
    closeHost.dismiss();
    ::close(host);
    QVERIFY(replay.process.state() == QProcess::NotRunning || replay.process.waitForFinished(20000));
    QCOMPARE(replay.process.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(replay.process.readAllStandardError()),
             QStringLiteral("simadapter: the recording %1, line 4: cut short, without its line break: played up to it\n")
                 .arg(recording));
}

// A piece longer than a recording's line goes on several lines with one
// time, and the replay sends it whole.
void TestSession::longPieceRecordedAndReplayedWhole()
{
    int master = -1;
    int slave = -1;
    char name[256];
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    const auto closeEnds = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    termios raw;
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    const QString recording = file(QStringLiteral("long.rec"));
    SessionRecorder recorder;
    QString error;
    QVERIFY2(recorder.open(recording, &error), qPrintable(error));
    SerialAdapter line(QString::fromLocal8Bit(name), 115200, AdapterProfile::simulated());
    recorder.attach(&line);
    QVERIFY2(line.open(&error), qPrintable(error));
    QByteArray heard;
    const auto hear = [&](int fd, const QByteArray &what) {
        return runEventsUntil([&] {
            heard += readAvailable(fd);
            return heard.endsWith(what);
        }, 10000);
    };
    QVERIFY(hear(master, "\r\n"));
    QVERIFY(writeAll(master, "\r\nHiZ>"));
    QVERIFY(line.waitForIdle(10000));
    QByteArray reply = "help\r\n";
    for (int i = 0; i < 50; ++i)
        reply += "line " + QByteArray::number(i).rightJustified(2, '0') + ' ' + QByteArray(52, char('a' + i % 26)) + "\r\n";
    reply += "HiZ>";
    QVERIFY(line.send(QStringLiteral("help")));
    QVERIFY(hear(master, "help\r\n"));
    QVERIFY(writeAll(master, reply));
    QVERIFY(line.waitForIdle(10000));
    QVERIFY(heldOpen(recording));
    recorder.close();
    QVERIFY(!heldOpen(recording));

    QList<Recording::Piece> pieces;
    int cutLine = -1;
    QVERIFY2(Recording::read(recording, &pieces, &error, &cutLine), qPrintable(error));
    QByteArray recorded;
    for (const Recording::Piece &piece : std::as_const(pieces)) {
        QVERIFY(piece.bytes.size() <= Recording::MaxPieceBytes);
        if (piece.who == Recording::Who::Reply && piece.us >= pieces.last().us - 10000000)
            recorded += piece.bytes;
    }
    QVERIFY(recorded.endsWith(reply));

    Served replay({"--replay", recording});
    QVERIFY2(replay.path.startsWith("/dev/"), replay.path.constData());
    const int host = ::open(replay.path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(host >= 0);
    auto closeHost = qScopeGuard([host] { ::close(host); });
    ::tcgetattr(host, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(host, TCSANOW, &raw);
    heard.clear();
    QVERIFY(writeAll(host, "\r\n"));
    QVERIFY(hear(host, "\r\nHiZ>"));
    QVERIFY(writeAll(host, "help\r\n"));
    QVERIFY(hear(host, reply));
    QCOMPARE(heard, "\r\nHiZ>" + reply);
}

// The path's folders gone, as /dev/serial/by-id goes with the last adapter
// unplugged: the watch moves down them as they come back, and tells only
// when the path leads to something again.
void TestSession::watcherFollowsTheFolders()
{
    const QString by = file(QStringLiteral("serial/by-id"));
    const QString path = by + QStringLiteral("/usb-adapter");
    const QString device = file(QStringLiteral("ttyUSB0"));
    QFile node(device);
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();

    DeviceWatcher watcher;
    QSignalSpy appeared(&watcher, &DeviceWatcher::appeared);
    QVERIFY(watcher.watch(path));
    QVERIFY(!watcher.present());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("serial/by-id")));
    // A link that leads nowhere is not the device.
    QVERIFY(QFile::link(file(QStringLiteral("ttyUSB9")), path));
    QVERIFY(!appeared.wait(300));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(device, path));
    QVERIFY(appeared.wait(10000));
    QVERIFY(watcher.present());
    // What else comes and goes there is not the device.
    appeared.clear();
    QVERIFY(QFile::link(device, by + QStringLiteral("/usb-another")));
    QVERIFY(!appeared.wait(300));

    // Unplugged: the link and its folders go; plugged in again, it is seen.
    QVERIFY(QDir(file(QStringLiteral("serial"))).removeRecursively());
    QVERIFY(runEventsUntil([&] { return !watcher.present(); }, 1000));
    appeared.clear();
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("serial/by-id")));
    QVERIFY(QFile::link(device, path));
    QVERIFY(appeared.wait(10000));

    // Gone and made again within one turn of the event loop: a new folder
    // of the same name, watched anew once the old one's watch has gone.
    QVERIFY(QDir(file(QStringLiteral("serial"))).removeRecursively());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("serial/by-id")));
    appeared.clear();
    QVERIFY(!appeared.wait(300));
    QVERIFY(QFile::link(device, path));
    QVERIFY(appeared.wait(10000));

    watcher.stop();
    appeared.clear();
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(device, path));
    QVERIFY(!appeared.wait(300));
}

// simadapter restarted behind its link, on another terminal: with File >
// Reconnect automatically the window opens the line again by itself, with
// the set-up, and the plug-in reads on.
void TestSession::foundAgainByItself()
{
    DebugLog debug;
    const QString link = linkIn(folder, QStringLiteral("by-id-adapter"));
    const QStringList arguments{"--link", link, "--field", "0.1,-0.2,0.3"};
    std::unique_ptr<Served> served(new Served(arguments));
    QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
    SerialAdapter line(link, 115200, AdapterProfile::simulated());
    QString error;
    QVERIFY2(line.open(&error), qPrintable(error));
    QPluginLoader loader;
    TollvanePlugin *plugin = loadTollvanePlugin(loader, HMC5843_PLUGIN_PATH, &error);
    QVERIFY2(plugin, qPrintable(error));
    const auto unload = qScopeGuard([&] { delete loader.instance(); });
    {
        HostWindow window(&line, {plugin});
        window.setAutoReconnect(true);
        QVERIFY(window.autoReconnectAction()->isChecked());
        window.show();
        window.pluginToggle()->setChecked(true);
        QVERIFY(line.waitForIdle(10000));

        QSignalSpy lost(&line, &Adapter::lineLost);
        stop(*served);
        served.reset();
        QVERIFY(lost.count() == 1 || lost.wait(10000));
        QVERIFY(!line.isOpen());
        served.reset(new Served(arguments));
        QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
        QVERIFY(runEventsUntil([&] { return line.isOpen(); }, 20000));
        QVERIFY(line.waitForIdle(10000));
        QVERIFY2(line.statusText().endsWith("| Sent: format 0, mode 4, supply on, pullup on"),
                 qPrintable(line.statusText()));
        QSignalSpy replies(&line, &Adapter::reply);
        ::press(controlDialog(), "btnRead");
        QVERIFY(replies.wait(10000));
        QCOMPARE(::readings(controlDialog()), (QStringList{"130", "-260", "390"}));
        window.pluginToggle()->setChecked(false);
    }
}

// The same for a script with --reconnect auto: simadapter restarted while
// the script waits, its next command goes out on the new line.
void TestSession::scriptFindsTheLineAgain()
{
    const QString link = linkIn(folder, QStringLiteral("script-adapter"));
    const QStringList arguments{"--link", link};
    std::unique_ptr<Served> served(new Served(arguments));
    QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
    ChildProcess host;
    host.setProcessEnvironment(withoutDisplay());
    const QString recording = file(QStringLiteral("found-again.rec"));
    host.start(MINIHOST_PATH, {"--script", "-", "--port", link, "--reconnect", "auto", "--record", recording});
    const QString identification = "READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK\nI2C STOP BIT";
    host.write("[0x3C 0x0A][0x3D rrr]\n");
    QString out;
    QVERIFY(runEventsUntil([&] {
        out += QString::fromLocal8Bit(host.readAllStandardOutput());
        return out.contains(identification);
    }, 20000));
    // Restarted while the script waits for its next line.
    stop(*served);
    served.reset(new Served(arguments));
    QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
    host.write("wait 500\n[0x3C 0x0A][0x3D rrr]\n");
    host.closeWriteChannel();
    QVERIFY(host.waitForFinished(60000));
    out += QString::fromLocal8Bit(host.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(host.readAllStandardError());
    QCOMPARE(host.exitCode(), 0);
    QVERIFY2(err.contains("minihost: the line " + link + " is lost"), qPrintable(err));
    QCOMPARE(out.count(identification), 2);
    QVERIFY2(served && served->process.state() == QProcess::Running, "the second simadapter serves");
    // The recording goes on over the loss, which it tells of once, and the
    // line opened again greeted anew.
    const QByteArray recorded = contents(recording);
    QCOMPARE(recorded.count("\n# the line was lost\n"), 1);
    QCOMPARE(recorded.mid(recorded.indexOf("\n# the line was lost\n")).count(" host \"\\r\\n\"\n"), 1);
}

// The window started with --reconnect auto, or remembering Reconnect
// automatically with its line, opens the line again once simadapter is
// back behind its link: another minihost finds it in use again.
void TestSession::windowFindsTheLineAgain_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("remembered");

    QTest::newRow("--reconnect auto") << QStringList{"--port", "LINK", "--reconnect", "auto"} << QByteArray();
    QTest::newRow("remembered") << QStringList() << QByteArray("[line]\nport=LINK\nreconnect=true\n");
}

void TestSession::windowFindsTheLineAgain()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, remembered);

    const QString link = file(QStringLiteral("window-adapter"));
    const QStringList served{"--link", link};
    std::unique_ptr<Served> adapter(new Served(served));
    QVERIFY2(adapter->path.startsWith("/dev/"), adapter->path.constData());
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("minihost")));
    QFile settings(home.filePath(QStringLiteral("minihost/minihost.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(remembered.replace("LINK", QFile::encodeName(link)));
    settings.close();
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ChildProcess host;
    host.setProcessEnvironment(environment);
    host.start(MINIHOST_PATH, arguments.replaceInStrings(QStringLiteral("LINK"), link));
    QByteArray out;
    QVERIFY(runEventsUntil([&] {
        out += host.readAllStandardOutput();
        return out.contains("Loaded HMC5843");
    }, 20000));
    const auto inUse = [&link] {
        const ProgramRun other = runProgram(MINIHOST_PATH, {"--port", link, "--script", "-"});
        return other.exitCode == 1 && other.err.contains(QStringLiteral(": in use by minihost"));
    };
    QVERIFY(inUse());
    stop(*adapter);
    adapter.reset(new Served(served));
    QVERIFY2(adapter->path.startsWith("/dev/"), adapter->path.constData());
    QDeadlineTimer deadline(20000);
    bool taken = inUse();
    while (!taken && !deadline.hasExpired()) {
        QTest::qWait(100);
        taken = inUse();
    }
    QVERIFY2(taken, host.readAllStandardError().constData());
    host.kill();
    host.waitForFinished();
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
