// minihost's command line, and how it finds its plug-ins: its own folder,
// --plugin-dir and --plugin, each file judged by its metadata first.

#include "busadapter.h"
#include "programrun.h"
#include "servedadapter.h"
#include "tollvaneplugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {

// A script's console begins at the adapter's first prompt, with the set-up
// that the plug-in asks for, each line answered with the adapter's state.
const char SetUpShown[] = "HiZ>format 0\n"
                          "Format: hex (0) | Mode: HiZ (1) | Supply: off | Pull-ups: off\n"
                          "HiZ>mode 4\n"
                          "Format: hex (0) | Mode: I2C (4) | Supply: off | Pull-ups: off\n"
                          "I2C>supply on\n"
                          "Format: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: off\n"
                          "I2C>pullup on\n"
                          "Format: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on\n";

} // namespace

// Qt Test runs the private slots in the order declared, and a slot whose name ends in _data fills
// the table that its namesake reads with QFETCH. The tests link little of minihost: they start the
// built program as a child process and judge it by its exit code, its two output streams and the
// files it leaves behind. The two folder members are shared, and nothing cleans them between
// tests, so a test that writes files takes a QTemporaryDir of its own.
class TestMinihost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void commandLines_data();
    void commandLines();
    void endsWhenAsked_data();
    void endsWhenAsked();
    void unwritableOutput_data();
    void unwritableOutput();
    void listPlugins();
    void scanFolder();
    void passedOver_data();
    void passedOver();
    void relativePlugin();
    void scriptSources_data();
    void scriptSources();
    void scriptReadFrom_data();
    void scriptReadFrom();
    void manualPage();
    void optionListForScripts();
    void noNeedlessWarnings_data();
    void noNeedlessWarnings();
    void outputInOrder();
    void screenshot_data();
    void screenshot();
    void unreachableDisplay_data();
    void unreachableDisplay();
    void badField_data();
    void badField();
    void script_data();
    void script();
    void scriptAnswers_data();
    void scriptAnswers();
    void scriptRefusals_data();
    void scriptRefusals();
    void badScriptLines_data();
    void badScriptLines();
    void longestScriptLine();
    void endlessScript();
    void unreadableScript_data();
    void unreadableScript();
    void longWaitOnALine_data();
    void longWaitOnALine();
    void settingsLeftAlone_data();
    void settingsLeftAlone();
    void windowOpensTheRememberedLine_data();
    void windowOpensTheRememberedLine();

private:
    // Builds a path and does not ask whether anything is there: passedOver() uses it for
    // missing.so, which initTestCase() does not make. In screenshot() a local variable of the same
    // name hides it.
    QString file(const QString &name) const { return m_folder.filePath(name); }

    // A folder as a user's plug-in folder may be: the plug-in, the stray
    // test plug-ins, a note and one of Qt's own plug-ins.
    QTemporaryDir m_folder;
    // The folder the runs start in: empty.
    QTemporaryDir m_workingFolder;
};

// Fills m_folder before the first test. Qt Test runs no test function when this one fails, so a
// plug-in that was not built or copied shows up here and not as a string of odd failures later.
// listPlugins() and scanFolder() count the five files made here, so adding one means changing
// their numbers and indexes.
void TestMinihost::initTestCase()
{
    QVERIFY(m_folder.isValid() && m_workingFolder.isValid());
    QString qtPlugin;
    // The loop has no break: where several library paths hold the offscreen plug-in, the last one
    // is copied.
    for (const QString &path : QCoreApplication::libraryPaths()) {
        if (QFileInfo::exists(path + "/platforms/libqoffscreen.so"))
            qtPlugin = path + "/platforms/libqoffscreen.so";
    }
    QVERIFY2(!qtPlugin.isEmpty(), "Qt's offscreen platform plug-in is not installed");
    // A real plug-in with valid metadata for an interface of Qt's own, so that the folder holds a
    // file which Qt could load and minihost has to turn down.
    QVERIFY(QFile::copy(qtPlugin, file("libqoffscreen.so")));
    QVERIFY(QFile::copy(HMC5843_PLUGIN_PATH, file("libhmc5843.so")));
    QVERIFY(QFile::copy(STRAY_OTHER_PATH, file("libstray_otherinterface.so")));
    QVERIFY(QFile::copy(STRAY_NOTINTERFACE_PATH, file("libstray_notinterface.so")));
    // The text reaches the disk when the QFile is destroyed at the end of this function, which is
    // before any test starts minihost.
    QFile notes(file("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Plug-ins go here.\n");
}

// A %1 in the says column stands for the folder the run starts in, which commandLines() fills in.
// The text needs to be a part of what minihost says, not the whole. Relative names such as
// missing.txt are looked up in that empty folder, so they are sure not to exist.
void TestMinihost::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2
                                    << "minihost: Unknown option 'bogus'.\nTry 'minihost --help'";
    QTest::newRow("extra argument") << QStringList{"--demo", "extra"} << 2
                                    << "minihost: Unexpected argument 'extra'.";
    QTest::newRow("--plugin without a file") << QStringList{"--demo", "--plugin"} << 2
                                             << "minihost: Missing value after '--plugin'.";
    QTest::newRow("--field without a value") << QStringList{"--demo", "--field"} << 2
                                             << "minihost: Missing value after '--field'.";
    QTest::newRow("bad --field") << QStringList{"--demo", "--field", "1,2"} << 2
                                 << "minihost: --field wants three numbers in gauss";
    QTest::newRow("script not there") << QStringList{"--script", "missing.txt"} << 2
                                      << "minihost: cannot read the script missing.txt";
    // Qt's loader would look for a bare name on its library paths.
    QTest::newRow("plug-in not there") << QStringList{"--demo", "--plugin", "libhmc5843.so"} << 1
                                       << "minihost: passed over %1/libhmc5843.so: no such file";
    QTest::newRow("no display") << QStringList{} << 1
                                << "minihost: no display to show the windows on; xvfb-run "
                                   "(Debian's xvfb package) gives it a virtual one";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--plugin-dir <dir>";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "minihost 1.0 (Qt " QT_VERSION_STR ")\n";
    // The error wins over --help although it comes second: the whole command line is judged before
    // any of it is acted on.
    QTest::newRow("help after an error") << QStringList{"--help", "--bogus"} << 2
                                         << "Unknown option 'bogus'";
    // A folder that is not there costs a line and not the run: the exit code stays 0, whereas a
    // --plugin file that is not there gives 1 in the rows around this one.
    QTest::newRow("--plugin-dir not there") << QStringList{"--list-plugins", "--plugin-dir", "missing"} << 0
                                            << "passed over %1/missing: no such folder\n";
    // Qt's own applications take "-plugin" for theirs: minihost takes it first.
    QTest::newRow("-plugin, one dash") << QStringList{"--list-plugins", "-plugin", "missing.so"} << 1
                                       << "minihost: no Tollvane plug-in in missing.so\n";
    QTest::newRow("nothing to list") << QStringList{"--list-plugins", "--plugin", "missing.so"} << 1
                                     << "minihost: no Tollvane plug-in in missing.so\n";

    // Each would run instead of the other, or has nothing to act on.
    const QStringList exclusive[] = {{"--demo", "--script", "-"},
                                     {"--list-plugins", "--demo"},
                                     {"--list-plugins", "--script", "-"},
                                     {"--list-plugins", "--field", "0,0,0"},
                                     {"--list-plugins", "--no-chip"},
                                     {"--list-plugins", "--port", "/dev/null"},
                                     {"--port", "/dev/null", "--field", "0,0,0"},
                                     {"--port", "/dev/null", "--no-chip"}};
    // The two options are picked out of the arguments by their leading dashes, so the values drop
    // out: --port /dev/null --field 0,0,0 leaves --port and --field. A lone - has one dash and
    // drops out as well. The message is expected to name them in the order in which the row gives
    // them.
    for (const QStringList &arguments : exclusive) {
        const QStringList options = arguments.filter(QRegularExpression("^--"));
        QTest::addRow("%s with %s", qPrintable(options[0]), qPrintable(options[1]))
            << arguments << 2
            << QString("minihost: %1 and %2 cannot go together.").arg(options[0], options[1]);
    }
    QTest::newRow("--screenshot without --demo") << QStringList{"--screenshot", "shot.png"} << 2
                                                 << "minihost: --screenshot goes with --demo.";
    QTest::newRow("--verbose without --demo") << QStringList{"--verbose"} << 2
                                              << "minihost: --verbose goes with --demo.";
    QTest::newRow("--verbose with --script") << QStringList{"--script", "-", "--verbose"} << 2
                                             << "minihost: --verbose goes with --demo.";

    // The serial line's options.
    for (const char *option : {"--baud", "--adapter-profile", "--line", "--flow"}) {
        QTest::addRow("%s without --port", option) << QStringList{"--demo", option, "1"} << 2
                                                   << QString("minihost: %1 goes with --port.").arg(option);
    }
    QTest::newRow("--reconnect without --port") << QStringList{"--script", "-", "--reconnect", "1"} << 2
                                                << "minihost: --reconnect goes with --port.";
    QTest::newRow("--reconnect auto without --port") << QStringList{"--reconnect", "auto"} << 2
                                                     << "minihost: --reconnect goes with --port.";
    // A number of tries is a legal value here, and --port is given too. What is refused is the
    // pairing with a window, which takes auto alone.
    QTest::newRow("--reconnect N without --script")
        << QStringList{"--demo", "--port", "/dev/null", "--reconnect", "3"} << 2
        << "minihost: --reconnect with a number of tries goes with --script; the window takes --reconnect auto.";
    // The first two lie one step outside the range of 0 to 1000, the third is no number. The
    // device does not exist, and opening it would end with exit code 1, so the 2 also shows that
    // the value is judged before the line is opened.
    for (const char *tries : {"-1", "1001", "often"}) {
        QTest::addRow("--reconnect %s", tries)
            << QStringList{"--script", "-", "--port", "/nonexistent/tty", "--reconnect", tries} << 2
            << QStringLiteral("minihost: --reconnect wants auto or a whole number of tries from 0 to 1000, not \"%1\"")
                   .arg(tries);
    }
    // A number out of its range is refused with the range, whose ends are
    // taken.
    const struct
    {
        // Plain C strings, because addRow() formats the row's name as printf does and a QString
        // cannot be passed to %s.
        const char *option;
        const char *value;
        const char *range;
        // The rest of a command line in which the option is allowed. Without it the row would be
        // refused for a missing --port or --demo and the value would not be looked at.
        QStringList others;
    } numbers[] = {
        {"--baud", "fast", "1 to 4000000", {"--demo", "--port", "/nonexistent/tty"}},
        {"--baud", "0", "1 to 4000000", {"--demo", "--port", "/nonexistent/tty"}},
        {"--baud", "4000001", "1 to 4000000", {"--demo", "--port", "/nonexistent/tty"}},
        {"--pause", "-1", "0 to 600000", {"--demo"}},
        {"--scrollback", "99", "100 to 10000000", {"--demo"}},
    };
    // The three-argument form of arg() fills its places in one pass, so a % in a value could not
    // be taken for another place. For --baud 0 the text ends: wants a whole number from 1 to
    // 4000000, not "0".
    for (const auto &number : numbers) {
        QTest::addRow("%s %s", number.option, number.value)
            << number.others + QStringList{number.option, number.value} << 2
            << QStringLiteral("minihost: %1 wants a whole number from %2, not \"%3\"")
                   .arg(number.option, number.range, number.value);
    }
    // The line's frame as serial tools write it, and its flow control.
    const QString frameWanted = QStringLiteral("minihost: --line wants data bits (5 to 8), parity (N, E, O, S or M) "
                                               "and stop bits (1 or 2), such as 8N1, not \"%1\"");
    // No 1.5 stop bits: a serial port on Linux cannot send them.
    // The whole value: a line break after it is no frame either.
    for (const char *frame : {"9N1", "4N1", "8X1", "8N3", "8N1.5", "8N", "8N1 ", "N81", "", "8N1\n", "\n8N1"}) {
        // A line break in a row's name would split the line in the test log, so the name shows it
        // as a backslash and an n. The argument itself keeps the real line break.
        QTest::addRow("--line \"%s\"", QByteArray(frame).replace('\n', "\\n").constData())
            << QStringList{"--demo", "--port", "/nonexistent/tty", "--line", frame} << 2 << frameWanted.arg(frame);
    }
    // Flow control is matched with its case: Hardware is refused, while hardware is among the
    // values taken below. The frame is looser, since 7e2 is taken with a small e.
    for (const char *flow : {"rts", "Hardware", ""}) {
        QTest::addRow("--flow \"%s\"", flow)
            << QStringList{"--demo", "--port", "/nonexistent/tty", "--flow", flow} << 2
            << QStringLiteral("minihost: --flow wants none, hardware or software, not \"%1\"").arg(flow);
    }
    // A value is quoted as a message quotes text from outside: at most 80
    // characters of it and its length, control characters as \xHH.
    QTest::newRow("--baud of 100,000 characters")
        << QStringList{"--demo", "--port", "/nonexistent/tty", "--baud", QString(100000, '9')} << 2
        << "minihost: --baud wants a whole number from 1 to 4000000, not \"" + QString(80, '9') + QChar(0x2026)
               + "\" (100,000 characters)\n";
    // The C++ escape ends at the bracket, which is no hex digit, so the argument is the escape
    // character and then [2J. The message has to show it as the four characters \x1B, in
    // upper-case hex, so that it does not act on a terminal.
    QTest::newRow("--baud with an escape") << QStringList{"--demo", "--port", "/nonexistent/tty", "--baud", "\x1b[2J"}
                                           << 2 << "minihost: --baud wants a whole number from 1 to 4000000, not \"\\x1B[2J\"";
    // Values at the ends of their ranges, such as 1 and 4000000 for --baud, next to the ones
    // refused above, which lie one step outside. Together the two tables pin each end from both
    // sides.
    const struct
    {
        const char *option;
        const char *value;
        QStringList others;
    } ends[] = {
        {"--reconnect", "0", {"--script", "-", "--port", "/nonexistent/tty"}},
        {"--reconnect", "1000", {"--script", "-", "--port", "/nonexistent/tty"}},
        {"--reconnect", "auto", {"--script", "-", "--port", "/nonexistent/tty"}},
        {"--baud", "1", {"--demo", "--port", "/nonexistent/tty"}},
        {"--baud", "4000000", {"--demo", "--port", "/nonexistent/tty"}},
        {"--line", "5N1", {"--demo", "--port", "/nonexistent/tty"}},
        {"--line", "7e2", {"--demo", "--port", "/nonexistent/tty"}},
        {"--line", "8M2", {"--demo", "--port", "/nonexistent/tty"}},
        {"--flow", "none", {"--demo", "--port", "/nonexistent/tty"}},
        {"--flow", "hardware", {"--demo", "--port", "/nonexistent/tty"}},
        {"--flow", "software", {"--demo", "--port", "/nonexistent/tty"}},
    };
    // That a value was taken shows in the exit code: 1 means the command line was accepted and the
    // work then failed on the missing device, where a refused value would have given 2.
    for (const auto &end : ends) {
        QTest::addRow("%s %s taken", end.option, end.value)
            << end.others + QStringList{end.option, end.value} << 1 << "minihost: cannot open /nonexistent/tty: ";
    }
    QTest::newRow("--pause without --demo") << QStringList{"--pause", "10"} << 2
                                            << "minihost: --pause goes with --demo.";
    QTest::newRow("--scrollback with --script") << QStringList{"--script", "-", "--scrollback", "100"} << 2
                                                << "minihost: --scrollback and --script cannot go together.";
    // The profile is named in a usage error with exit code 2, although it is a file that could not
    // be read: like a missing script it counts as a fault in the command line, and not as work
    // that failed.
    QTest::newRow("profile not there") << QStringList{"--demo", "--port", "/dev/null", "--adapter-profile", "none.json"}
                                       << 2 << "minihost: none.json: ";
    QTest::newRow("not a profile")
        << QStringList{"--demo", "--port", "/dev/null", "--adapter-profile", SOURCE_DIR "/README.md"} << 2
        << "minihost: " SOURCE_DIR "/README.md: not an adapter profile: ";
    QTest::newRow("line not there") << QStringList{"--demo", "--port", "/nonexistent/tty"} << 1
                                    << "minihost: cannot open /nonexistent/tty: ";
    QTest::newRow("line not there, a script") << QStringList{"--script", "-", "--port", "/nonexistent/tty"} << 1
                                              << "minihost: cannot open /nonexistent/tty: ";
    // The log's name is relative, so a log opened too early would appear in m_workingFolder, where
    // commandLines() looks for it after the run.
    QTest::newRow("--list-plugins --log") << QStringList{"--list-plugins", "--log", "made.log"} << 2
                                          << "minihost: --log and --list-plugins cannot go together.";
    QTest::newRow("--flow nonesuch") << QStringList{"--port", "/dev/ttyUSB0", "--flow", "nonesuch"} << 2
                                     << "minihost: --flow wants none, hardware or software, not \"nonesuch\"";
}

// One convention: 0 done, 1 the work failed, 2 a usage error; each message
// goes where it belongs.
void TestMinihost::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    // The run gets no input and starts in the empty folder, on which the rows with relative names
    // depend.
    const ProgramRun host = runProgram(MINIHOST_PATH, arguments, {}, m_workingFolder.path());
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, exitCode);
    // minihost names the folder by its path with links resolved, while QTemporaryDir may have made
    // it through a link, for instance where the folder for temporary files is itself one. Without
    // this step the two spellings could differ for the same folder.
    const QString folder = QFileInfo(m_workingFolder.path()).canonicalFilePath();
    // replace() leaves a text without %1 as it is, where arg() would print a warning for the rows
    // that have none. It changes the string in place, hence the copy.
    QVERIFY2(host.said().contains(QString(says).replace("%1", folder)), qPrintable(host.said()));
    // Two different voices are looked for: Loaded is minihost's line on standard output, HMC5843
    // loaded is the plug-in's own line on standard error. A run that fails must have stopped
    // before either.
    if (exitCode != 0)
        QVERIFY2(!host.out.contains("Loaded") && !host.err.contains("HMC5843 loaded"), qPrintable(host.out));
    // A refused command line makes no file.
    QVERIFY(!QFileInfo::exists(QDir(m_workingFolder.path()).filePath(QStringLiteral("made.log"))));
}

// The window ends when asked, as Quit ends it: SIGTERM, SIGINT and SIGHUP
// end it at once, its line's lock file gone, its log and recording whole.
// A line that cannot be opened at start gives a window all the same.
void TestMinihost::endsWhenAsked_data()
{
    // The signal is stored as an int, since the expected exit code is worked out from it.
    // lineThere chooses between simadapter's line and a device that does not exist, and it also
    // decides which of the later checks apply.
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("lineThere");
    QTest::addColumn<QStringList>("more");

    QTest::newRow("SIGTERM, Reconnect automatically") << int(SIGTERM) << true << QStringList{"--reconnect", "auto"};
    QTest::newRow("SIGINT") << int(SIGINT) << true << QStringList{};
    QTest::newRow("SIGHUP, a line not there") << int(SIGHUP) << false << QStringList{"--reconnect", "auto"};
    QTest::newRow("SIGTERM, a line not there") << int(SIGTERM) << false << QStringList{};
}

// Starts a window, waits until it is up, notes its lock file, sends the signal and then looks at
// what is left. Each wait has a limit of 20 seconds, so a window that hangs fails the test and
// does not stall it.
void TestMinihost::endsWhenAsked()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, lineThere);
    QFETCH(QStringList, more);

    // Declared before the child process and so destroyed after it: the line stays served for as
    // long as minihost may use it. The same holds for the folder below, which receives the log,
    // the recording and the settings.
    Served served;
    QVERIFY2(served.path.startsWith("/dev/"), served.path.constData());
    const QString device = lineThere ? QString::fromLocal8Bit(served.path) : QStringLiteral("/nonexistent/tty");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString log = folder.filePath(QStringLiteral("session.log"));
    const QString record = folder.filePath(QStringLiteral("session.rec"));
    ChildProcess host;
    QProcessEnvironment environment = withoutDisplay();
    // The offscreen platform lets the window open without a display. commandLines() expects a run
    // for a window with no display to end with exit code 1.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Sends the settings into the test's folder, so that the run neither reads nor changes those
    // of the user. They are read back from there after the end.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    host.setProcessEnvironment(environment);
    // As from a terminal: a test run in a shell's background would have
    // minihost ignore SIGINT, as it would be right to.
    host.start(QStringLiteral("env"), QStringList{"--default-signal=TERM,INT,HUP", MINIHOST_PATH, "--port", device,
                                                  "--log", log, "--record", record} + more);
    QVERIFY(host.waitForStarted(20000));
    // Up once the greeting is answered, which the window's events bring; a
    // line not there is said.
    const auto logged = [&log] {
        // The file is opened afresh at each call, so a caller that polls sees what has been added
        // since. A log that does not exist yet reads as empty, and polling goes on.
        QFile logFile(log);
        return logFile.open(QIODevice::ReadOnly) ? logFile.readAll() : QByteArray();
    };
    // Gathers standard error over the rounds of polling: each read empties the process's buffer,
    // and the message may arrive in pieces, so a single read might hold half of it.
    QByteArray said;
    if (lineThere) {
        // The prompt in the log is the adapter's answer, so the line has been opened and the
        // conversation has begun by the time the signal is sent.
        QTRY_VERIFY_WITH_TIMEOUT(logged().contains("HiZ>"), 20000);
    } else {
        // The expression is evaluated again in each round, and the += in it is meant for that.
        // Between rounds the macro runs the event loop, which lets QProcess collect more output.
        QTRY_VERIFY_WITH_TIMEOUT((said += host.readAllStandardError()).contains("minihost: cannot open /nonexistent/tty: "),
                                 20000);
    }
    QCOMPARE(host.state(), QProcess::Running);
    // The line's lock file, while it is held.
    const QString name = QFileInfo(device).canonicalFilePath().mid(5).replace('/', '_');
    QString lockFile;
    for (const char *lockFolder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        const QString candidate = QStringLiteral("%1/LCK..%2").arg(QLatin1String(lockFolder), name);
        // The first folder with such a file wins, and later ones are not looked at once it is
        // found.
        if (lineThere && lockFile.isEmpty() && QFileInfo::exists(candidate))
            lockFile = candidate;
    }
    // Both directions are checked: a line in use must have its lock file, or the check after the
    // signal would pass without proving anything. With no line, none may have been picked up.
    QCOMPARE(lockFile.isEmpty(), !lineThere);

    // The time is there for the log alone. What fails a slow end is the limit of waitForFinished()
    // below.
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(host.processId()), signalNumber);
    QVERIFY(host.waitForFinished(20000));
    qInfo("ended %lld ms after the signal", clock.elapsed());
    // QProcess reports a process killed by a signal as CrashExit. NormalExit therefore shows that
    // minihost caught the signal and left by its own way out, on which the settings and the
    // closing of its files depend.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    // The shell's convention for an end by signal: 129 for SIGHUP, 130 for SIGINT and 143 for
    // SIGTERM.
    QCOMPARE(host.exitCode(), 128 + signalNumber);
    // Ended as Quit ends it, the window remembers its line.
    QFile settings(folder.filePath(QStringLiteral("config/minihost/minihost.conf")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    // Holds for a line that could not be opened as well: the settings must then contain
    // /nonexistent/tty, because what is remembered is the line that was asked for.
    QVERIFY2(settings.readAll().contains(device.toUtf8()), qPrintable(settings.fileName()));
    // What follows concerns the lock file, the log and the recording of a conversation, and
    // without a line there was none.
    if (!lineThere)
        return;
    QVERIFY2(!QFileInfo::exists(lockFile), qPrintable(lockFile));
    // The log's end must be the last prompt, apart from white space, so nothing that was buffered
    // got lost when the signal came.
    QVERIFY2(logged().trimmed().endsWith("HiZ>"), logged().constData());
    QVERIFY(QFileInfo(record).size() > 0);
}

// Input matters to --script alone; the other rows leave it empty. All five runs would end with
// exit code 0 if their output could be written.
void TestMinihost::unwritableOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("--demo") << QStringList{"--demo"} << QByteArray();
    QTest::newRow("--list-plugins") << QStringList{"--list-plugins"} << QByteArray();
    QTest::newRow("--help") << QStringList{"--help"} << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << QByteArray();
    QTest::newRow("--script") << QStringList{"--script", "-"} << QByteArray("[0x3C 0x0A][0x3D rrr]\n");
}

// Work whose output was lost did not get done.
void TestMinihost::unwritableOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);

    // Channels::OutputFull gives the run a standard output that cannot take its text, and keeps
    // standard error apart, so that the complaint can still be read.
    const ProgramRun host = runProgram(MINIHOST_PATH, arguments, input, {}, Channels::OutputFull);
    QVERIFY(host.finished);
    // Even --help and --version must give 1 here. An exit code settled before the last output has
    // been flushed would miss the failure.
    QCOMPARE(host.exitCode, 1);
    QVERIFY2(host.err.contains("minihost: cannot write to standard output\n"), qPrintable(host.err));
}

// From the metadata alone: nothing is loaded, every file gets a line.
void TestMinihost::listPlugins()
{
    // The plug-in folder beside minihost is searched without being asked for, so the list begins
    // with the built plug-in and goes on with the folder given here, in the order of the file
    // names.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--plugin-dir", m_folder.path(), "--list-plugins"});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    // This line is printed by the plug-in itself when it is loaded, so its absence shows that the
    // list came from the files' metadata.
    QVERIFY2(!host.err.contains("HMC5843 loaded"), qPrintable(host.err));
    const QString ours = ": HMC5843 Plugin 1.0, api 2: Reads an HMC5843 three-axis magnetometer "
                         "on the bus adapter's I2C bus.";
    // TollvanePlugin_iid is a string literal, which the compiler joins to the text before it. The
    // %1 is filled with the interface that the stray plug-in names.
    const QString otherInterface = ": a plug-in for another interface (%1), not " TollvanePlugin_iid;
    const QStringList lines = host.out.split('\n', Qt::SkipEmptyParts);
    // One line for the built plug-in and one for each of the five files that initTestCase() put in
    // m_folder. The count comes before the indexes below, which would otherwise reach past the end
    // of a shorter list.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], "found " + QFileInfo(HMC5843_PLUGIN_PATH).canonicalFilePath() + ours);
    QCOMPARE(lines[1], "found " + file("libhmc5843.so") + ours);
    // Compared up to the start of Qt's interface name and no further, because the rest of it, with
    // its version, depends on the Qt that is installed.
    QVERIFY2(lines[2].startsWith("passed over " + file("libqoffscreen.so")
                                 + ": a plug-in for another interface (org.qt-project.Qt.QPA."),
             qPrintable(lines[2]));
    // Listed as found although scanFolder() sees it passed over: its metadata names the right
    // interface, and that its instance is of another type comes out when it is loaded.
    QCOMPARE(lines[3], "found " + file("libstray_notinterface.so")
                           + ": StrayPlugin, with no name or version in its metadata");
    QCOMPARE(lines[4], "passed over " + file("libstray_otherinterface.so")
                           + otherInterface.arg("org.example.Other/1.0"));
    QCOMPARE(lines[5], "passed over " + file("notes.txt") + ": not named as a shared library");
}

// The plug-in folder beside minihost, then --plugin-dir: every Tollvane
// plug-in is loaded, the others passed over with a reason each, and the demo
// drives the first.
void TestMinihost::scanFolder()
{
    // The same folder as in listPlugins(), now with loading. A file that cannot be used must not
    // fail the run, so the exit code stays 0 with four of them passed over.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--plugin-dir", m_folder.path(), "--demo"});
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.out + host.err));
    const QString builtPlugin = QFileInfo(HMC5843_PLUGIN_PATH).canonicalFilePath();
    // The same plug-in is loaded from two files, the one beside minihost first. Switched on. must
    // follow at once, which leaves no room for a third Loaded line between them.
    QVERIFY2(host.out.startsWith("Loaded HMC5843 Plugin 1.0 from " + builtPlugin + "\n"
                                 "Loaded HMC5843 Plugin 1.0 from " + file("libhmc5843.so") + "\n"
                                 "Switched on."),
             qPrintable(host.out));
    QVERIFY(host.out.endsWith("Demo passed\n"));

    // Standard error carries the plug-in's debug lines too, so the lines of interest are filtered
    // out before they are counted.
    const QStringList passedOver = host.err.split('\n').filter("minihost: passed over ");
    // Of the five files in the folder one is a usable plug-in, which leaves four.
    QCOMPARE(passedOver.size(), 4);
    QVERIFY(passedOver[0].startsWith("minihost: passed over " + file("libqoffscreen.so") + ": "));
    // The reason that metadata cannot give: the library was loaded, and its object turned out not
    // to offer the interface which the file claims.
    QCOMPARE(passedOver[1], "minihost: passed over " + file("libstray_notinterface.so")
                                + ": its instance is not a TollvanePlugin");
    QVERIFY(passedOver[2].startsWith("minihost: passed over " + file("libstray_otherinterface.so")));
    QVERIFY(passedOver[3].startsWith("minihost: passed over " + file("notes.txt")));
}

// What passedOver() creates at the path under test. A new value needs a case in the switch there,
// or the path stays empty and the row tests a missing file.
enum class Entry { Folder, DanglingLink, LinkToItself, LinksInALoop, Pipe, Text, ElfWithoutMetaData };
// Makes the type known to Qt's meta-type system, through which addColumn<Entry>() stores the
// values and QFETCH gets them back. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Entry)

void TestMinihost::passedOver_data()
{
    // listed says whether a scan of the folder mentions the entry. Given by name with --plugin it
    // is reported in either case. A %1 in the reason is the folder of the test.
    QTest::addColumn<QString>("name");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("reason");

    // Compared with the next row, the name alone makes the difference: libold.so looks like a
    // library and earns a line in a scan, old does not.
    QTest::newRow("folder named as a library") << "libold.so" << Entry::Folder << true
                                               << "a folder, not a library";
    // Not named as a library, it is no candidate in a folder scan.
    QTest::newRow("folder") << "old" << Entry::Folder << false << "a folder, not a library";
    QTest::newRow("dangling link") << "libgone.so" << Entry::DanglingLink << true
                                   << "a link to %1/gone, which does not exist";
    QTest::newRow("a link to itself") << "libself.so" << Entry::LinkToItself << true
                                      << "a loop of links, which leads to no file";
    QTest::newRow("two links in a loop") << "libping.so" << Entry::LinksInALoop << true
                                         << "a loop of links, which leads to no file";
    // Opening a pipe for its metadata would wait for a writer.
    QTest::newRow("pipe") << "libpipe.so" << Entry::Pipe << true << "not a regular file";
    // Only a folder is left out for its name: a link or a pipe looks like a
    // file to whoever put it there, whatever it is called.
    QTest::newRow("dangling link, not named as a library") << "current" << Entry::DanglingLink << true
                                                           << "a link to %1/gone, which does not exist";
    QTest::newRow("pipe, not named as a library") << "pipe" << Entry::Pipe << true << "not a regular file";
    // The name needs no lib in front to be a candidate; the suffix .so is enough. The file is then
    // turned down for its content.
    QTest::newRow("text") << "notes.so" << Entry::Text << true << "not an ELF object, so not a library";
    QTest::newRow("ELF object without metadata")
        << "libtest.so" << Entry::ElfWithoutMetaData << true
        << "it may be a plug-in for another Qt generation, or not a plug-in at all";
}

// What is in a plug-in folder, or given with --plugin, and is no plug-in:
// one line that says why, whichever way it came.
void TestMinihost::passedOver()
{
    QFETCH(QString, name);
    QFETCH(Entry, entry);
    QFETCH(bool, listed);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    switch (entry) {
    case Entry::Folder:
        QVERIFY(QDir(folder.path()).mkdir(name));
        break;
    case Entry::DanglingLink:
        // The first argument is what the link points at, the second is the link that gets made.
        // The target need not exist, which is what makes a dangling link possible.
        QVERIFY(QFile::link(folder.filePath("gone"), path));
        break;
    case Entry::LinkToItself:
        // A link whose target is its own path. Following it ends with an error from the system and
        // not with a file, so it has to be told apart from a link to something missing.
        QVERIFY(QFile::link(path, path));
        break;
    case Entry::LinksInALoop:
        // path leads to pong and pong leads back to path. pong is an entry of the same folder and
        // may get a line of its own, which says below does not count, because it looks for path.
        QVERIFY(QFile::link(folder.filePath("pong"), path));
        QVERIFY(QFile::link(path, folder.filePath("pong")));
        break;
    case Entry::Pipe:
        // Readable and writable for the user, so that permissions are not what turns it down.
        // Nobody writes to it, so a minihost that opened it would hang, and the checks of finished
        // would fail.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Entry::Text: {
        // The braces of this case close and flush the file before minihost is started, besides
        // allowing a declaration inside the switch.
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Plug-ins go here.\n");
        break;
    }
    case Entry::ElfWithoutMetaData:
        // The running test program serves as an ELF object that has no plug-in metadata.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), path));
        break;
    }
    // One line for the file, and the reason in it.
    const QString why = QString(reason).replace("%1", folder.path());
    // True when exactly one line is about the path and gives the reason. filter() finds its text
    // anywhere in a line, and passed over is also part of minihost: passed over, so the start of
    // the line is checked again. The colon after the path keeps a longer name with the same
    // beginning from matching.
    const auto says = [&path, &why](const QString &output, const QString &start) {
        const QStringList lines = output.split('\n').filter(start + path + ": ");
        return lines.size() == 1 && lines[0].startsWith(start + path + ": ") && lines[0].contains(why);
    };

    // The exit code is 0 although nothing in the folder is usable, since the plug-in beside
    // minihost is still there to list.
    const ProgramRun list = runProgram(MINIHOST_PATH, {"--plugin-dir", folder.path(), "--list-plugins"});
    QVERIFY(list.finished);
    QCOMPARE(list.exitCode, 0);
    if (listed)
        QVERIFY2(says(list.out, "passed over "), qPrintable(list.out));
    else
        QVERIFY2(!list.out.contains(path), qPrintable(list.out));

    // Named directly, the entry is reported even when a scan passes it by in silence, as the
    // folder old is. The run fails, and the plug-in beside minihost does not step in for the one
    // that was asked for.
    const ProgramRun demo = runProgram(MINIHOST_PATH, {"--plugin", path, "--demo"});
    QVERIFY(demo.finished);
    QCOMPARE(demo.exitCode, 1);
    QVERIFY2(says(demo.err, "minihost: passed over "), qPrintable(demo.err));

    // Found in a folder on the way to loading, it is said as well.
    const ProgramRun loading =
        runProgram(MINIHOST_PATH, {"--plugin", file("missing.so"), "--plugin-dir", folder.path(), "--demo"});
    // The missing --plugin file makes the run fail in each row. What is tested is that the
    // folder's entries are reported on the way, under the same rule as in the listing.
    QVERIFY(loading.finished);
    QCOMPARE(loading.exitCode, 1);
    if (listed)
        QVERIFY2(says(loading.err, "minihost: passed over "), qPrintable(loading.err));
    else
        QVERIFY2(!loading.err.contains(path), qPrintable(loading.err));
}

// A relative --plugin is taken from the folder minihost was started in.
void TestMinihost::relativePlugin()
{
    // Starts in m_folder, where the bare name exists. commandLines() gives the same name from the
    // empty folder and expects it to be passed over, so the two together show that the starting
    // folder decides.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--plugin", "libhmc5843.so", "--demo"}, {},
                                        m_folder.path());
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.err));
    QVERIFY2(host.out.startsWith("Loaded HMC5843 Plugin 1.0 from " + file("libhmc5843.so") + "\n"),
             qPrintable(host.out));
}

void TestMinihost::scriptSources_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    const QString minihost = QStringLiteral(MINIHOST_PATH);
    // The rows differ in how the script arrives and not in what it says, so scriptSources()
    // expects one and the same console from each of them.
    QTest::newRow("- for standard input") << minihost << QStringList{"--script", "-"};
    QTest::newRow("/dev/stdin") << minihost << QStringList{"--script", "/dev/stdin"};
    // In bash -c the first argument after the command becomes $0, here the path of minihost, which
    // needs no quoting inside the command that way. The substitution <(cat) passes on the shell's
    // standard input as the path of a pipe.
    QTest::newRow("a process substitution")
        << "bash" << QStringList{"-c", "\"$0\" --script <(cat)", minihost};
    // Opening a named pipe waits for the other end, so the writer runs in the background while
    // minihost opens it for reading. A background command of a script has its standard input taken
    // away, hence the copy on descriptor 3. The exit code is kept in s, because rm would otherwise
    // replace it.
    QTest::newRow("a named pipe")
        << "bash" << QStringList{"-c", "f=\"$(mktemp -u)\" && mkfifo \"$f\" && { cat <&3 > \"$f\" & } 3<&0 "
                                       "&& \"$0\" --script \"$f\"; s=$?; rm -f \"$f\"; exit $s",
                                 minihost};
}

// A script is read to its end from whatever can be opened, pipes included;
// a comment may follow a command.
void TestMinihost::scriptSources()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    const ProgramRun host = runProgram(program, arguments, "[0x3C 0x0A][0x3D rrr]  # the identification\n"
                                                           "chip off\n[0x3D r]\n");
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.err));
    // The echo of the first command ends at its bracket: the comment and the blanks before it are
    // not sent to the adapter.
    QVERIFY2(host.out.startsWith(SetUpShown + QStringLiteral("I2C>[0x3C 0x0A][0x3D rrr]\n")), qPrintable(host.out));
    QVERIFY2(host.out.contains("READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK\nI2C STOP BIT\n"
                               "I2C>chip off\n"),
             qPrintable(host.out));
    // With the chip off the bus nobody acknowledges the address, and the read gives 0xFF, because
    // the pull-ups hold an idle I2C line high. The bare prompt at the end shows that the script
    // was read to its last line.
    QVERIFY2(host.out.endsWith("I2C>[0x3D r]\nI2C START BIT\nWRITE: 0x3D NACK\nREAD: 0xFF NACK\nI2C STOP BIT\nI2C>\n"),
             qPrintable(host.out));
}

void TestMinihost::scriptReadFrom_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    // What the console shows, and what it must not; what minihost says.
    QTest::addColumn<QString>("ran");
    // An empty text in ran means that nothing at all may be printed, and an empty one in notRan
    // that there is nothing to rule out.
    QTest::addColumn<QString>("notRan");
    QTest::addColumn<QString>("err");

    // The two commands of the script as the console echoes them. With the prompt in front they
    // match an echo and not the same text in some message.
    const QString ident = QStringLiteral("I2C>[0x3C 0x0A][0x3D rrr]\n");
    const QString off = QStringLiteral("I2C>chip off\n");
    // "$1" is a folder, and in it the script "s".
    QTest::newRow("a folder") << "exec \"$0\" --script \"$1\"" << 2 << "" << ""
                              << "minihost: cannot read the script %1: Is a directory\n";
    // Standard input is the file's own: the shell's read left it just past
    // the first line.
    QTest::newRow("standard input, a file read past its first line")
        << "{ read -r first; exec \"$0\" --script -; } < \"$1/s\"" << 0 << off << ident << "";
    // Nothing has been read before minihost starts, so the first command must run. The start bit
    // after the echo shows that it was answered and not merely shown.
    QTest::newRow("standard input, a file read from its start")
        << "exec \"$0\" --script - < \"$1/s\"" << 0 << ident + "I2C START BIT" << "" << "";
}

// A script from standard input begins where standard input stands; a folder
// is refused as it is, before anything is printed.
void TestMinihost::scriptReadFrom()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, ran);
    QFETCH(QString, notRan);
    QFETCH(QString, err);

    QTemporaryDir folder;
    QFile script(folder.filePath("s"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("[0x3C 0x0A][0x3D rrr]\nchip off\n");
    // Closed at this point so that the text is on disk before the shell opens the file.
    script.close();
    // The command finds minihost as $0 and the folder as $1.
    const ProgramRun host = runProgram("bash", {"-c", command, MINIHOST_PATH, folder.path()});
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == exitCode, qPrintable(host.err));
    // The whole of standard error is compared, so the rows with an empty err also demand that
    // nothing is said there.
    QCOMPARE(host.err, QString(err).arg(folder.path()));
    if (ran.isEmpty())
        QCOMPARE(host.out, QString());
    else
        QVERIFY2(host.out.startsWith(SetUpShown) && host.out.contains(ran), qPrintable(host.out));
    // An empty string is contained in any output, so without this condition the rows that rule
    // nothing out would fail.
    if (!notRan.isEmpty())
        QVERIFY2(!host.out.contains(notRan), qPrintable(host.out));
}

// The manual page says what --help says: every option, and the simulated
// adapter's console as its own help lists it.
void TestMinihost::manualPage()
{
    // The page is read from the source tree, as the template it is kept in, and not from an
    // installed copy.
    QFile page(QStringLiteral(SOURCE_DIR "/packaging/minihost.1.in"));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString source = QString::fromUtf8(page.readAll());
    // Takes the text between the first .nf and the first .fi after it, the roff requests that turn
    // line filling off and on. The line breaks around them belong to the separators and are
    // dropped. The console's help must therefore stay the first such block of the page: another
    // one put before it would be compared instead.
    const QString console = source.section(QStringLiteral("\n.nf\n"), 1).section(QStringLiteral("\n.fi\n"), 0, 0);
    QCOMPARE(console, BusAdapter::helpText());

    const ProgramRun help = runProgram(MINIHOST_PATH, {"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(BusAdapter::helpText()));
    static const QRegularExpression longOption(QStringLiteral("--([a-z-]+)"));
    // Looks at everything after the first Options: in the help, so an option that is merely
    // mentioned in another's description has to be in the page as well.
    for (auto it = longOption.globalMatch(help.out.section(QStringLiteral("Options:"), 1)); it.hasNext();) {
        const QString option = it.next().captured(1);
        // The page writes its hyphens escaped, so the name is turned into that form first:
        // list-plugins is looked for as \-\-list\-plugins.
        QVERIFY2(source.contains("\\-\\-" + QString(option).replace('-', "\\-")), qPrintable(option));
    }
}

// scripts/demo hands options on to minihost and refuses the others before
// it builds: the list it reads from the options' table is --help's.
void TestMinihost::optionListForScripts()
{
    // Runs the script that reads the options' table, in the source tree, and compares it with what
    // the built program prints. A change to the table therefore shows up here until minihost is
    // built again.
    const ProgramRun list = runProgram("bash", {SOURCE_DIR "/scripts/lib/minihost-options"});
    QCOMPARE(list.exitCode, 0);
    const ProgramRun help = runProgram(MINIHOST_PATH, {"--help"});
    QCOMPARE(help.exitCode, 0);
    QStringList helped;
    // Anchored at the start of a line, with two blanks and perhaps a short form such as -h, before
    // the long name, so options named inside a description do not match. The second capture is the
    // name of the value, without its angle brackets.
    static const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?(--[a-z-]+)(?: <([^>]+)>)?"),
                                           QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(help.out.section(QStringLiteral("Options:"), 1)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // From "  --plugin-dir <dir>" this makes --plugin-dir dir, and an option without a value
        // stays its bare name. That is the form of the script's lines.
        helped << (match.captured(2).isEmpty() ? match.captured(1) : match.captured(1) + ' ' + match.captured(2));
    }
    // Lists are compared element by element, so the order counts as much as the names.
    QCOMPARE(list.out.trimmed().split('\n'), helped);
}

void TestMinihost::noNeedlessWarnings_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("--version") << QStringList{"--version"};
    QTest::newRow("--list-plugins") << QStringList{"--list-plugins"};
    QTest::newRow("--script") << QStringList{"--script", "-"};
    QTest::newRow("--demo") << QStringList{"--demo"};
}

// Without XDG_RUNTIME_DIR, as under sudo and in CI, minihost says nothing
// of it: Qt's own folder does.
void TestMinihost::noNeedlessWarnings()
{
    QFETCH(QStringList, arguments);

    QProcessEnvironment environment = withoutDisplay();
    // With this variable unset Qt falls back to a folder of its own choice and prints a warning
    // that starts with QStandardPaths, which is the text looked for below.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The input is there for the --script row; the others do not read it.
    const ProgramRun host = runProgram(MINIHOST_PATH, arguments, "[0x3D r]\n", {}, Channels::Separate, environment);
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    QVERIFY2(!host.err.contains("QStandardPaths"), qPrintable(host.err));
    // The offscreen platform's complaint about size hints, which a window would set off in the
    // --demo row.
    QVERIFY2(!host.err.contains("propagateSizeHints"), qPrintable(host.err));
}

// Standard output goes out line by line, so the demo's lines and the
// plug-in's debug lines read in the order they happened; the offscreen
// platform's warning about size hints is not among them.
void TestMinihost::outputInOrder()
{
    // Both streams arrive in host.out as one, since their order cannot be told when they are read
    // from separate pipes.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo"}, {}, {}, Channels::Merged);
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    QVERIFY2(!host.out.contains("propagateSizeHints"), qPrintable(host.out));
    // Where the next search begins. Each text is sought after the place of the one before, which
    // turns a series of searches into a check of their order.
    int at = 0;
    for (const char *line : {"HMC5843 loaded\n", "Loaded HMC5843 Plugin 1.0 from ",
                             "HMC5843::toggled >> checked: true\n", "Switched on.",
                             "HMC5843:  (", "Reading 1:", "HMC5843:  (", "Reading 2:",
                             "HMC5843::toggled >> checked: false\n", "Switched off.\n",
                             "Demo passed\n", "HMC5843 unloaded\n"}) {
        // indexOf() gives -1 for a text that is not found, which is below any value of at, so one
        // comparison covers both a missing line and one that came too early.
        const int next = host.out.indexOf(line, at);
        QVERIFY2(next >= at, qPrintable(QStringLiteral("\"%1\" out of order in:\n%2").arg(line, host.out)));
        // One past the start of the match is enough to keep a repeated text, such as the two
        // readings, from being found twice in the same place.
        at = next + 1;
    }
}

void TestMinihost::screenshot_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    // The message repeats the name as it was given, and the upper-case suffix in the next row must
    // do for choosing the format too.
    QTest::newRow("saved") << "shot.png" << 0 << "Saved shot.png\n";
    QTest::newRow("upper-case suffix") << "shot.PNG" << 0 << "Saved shot.PNG\n";
    QTest::newRow("no such folder")
        << "missing/shot.png" << 1
        << "FAILED: cannot save missing/shot.png: the folder %1/missing does not exist\n";
    // The expected text breaks off at the bracket, because the formats listed after it depend on
    // the image plug-ins that Qt finds.
    QTest::newRow("unknown format")
        << "shot.pgn" << 1 << "FAILED: cannot save shot.pgn: .pgn is no image format that Qt writes (";
    QTest::newRow("no suffix") << "shot" << 1
                               << "FAILED: cannot save shot: no suffix to tell the image format by (";
}

void TestMinihost::screenshot()
{
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    QTemporaryDir folder;
    // The name is relative and the run starts in a folder of its own, so the picture lands there
    // and is removed with it.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo", "--screenshot", file}, {}, folder.path());
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, exitCode);
    QVERIFY2(host.out.contains(QString(says).replace("%1", QFileInfo(folder.path()).canonicalFilePath())),
             qPrintable(host.out));
    QFile picture(folder.filePath(file));
    // One comparison for both outcomes: when the run succeeds the file must begin with the first
    // four bytes of the PNG signature, and when it fails no such file may be there. If open()
    // fails, && keeps read() from being called.
    QCOMPARE(picture.open(QIODevice::ReadOnly) && picture.read(4) == "\x89PNG", exitCode == 0);
}

void TestMinihost::unreachableDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("says");

    // The last text of each list has a second duty: unreachableDisplay() wants the output to end
    // with it. A new row must therefore have at least one text and put the final one last.
    QTest::newRow("--demo with --plugin= and --screenshot=")
        << QStringList{"--demo", "--plugin=" HMC5843_PLUGIN_PATH, "--screenshot=shot.png"} << QByteArray()
        << QStringList{"Loaded HMC5843 Plugin 1.0 from ", "Saved shot.png\n", "Demo passed\n"};
    QTest::newRow("--script=") << QStringList{"--script=-"} << QByteArray("[0x3C 0x0A][0x3D r]\n")
                               << QStringList{"READ: 0x48 NACK\nI2C STOP BIT\nI2C>\n"};
}

// A run that shows no window runs offscreen, whatever display DISPLAY names,
// and takes its options' = forms as it takes the others.
void TestMinihost::unreachableDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, says);

    QProcessEnvironment environment = withoutDisplay();
    // Names a display that no server is expected to answer for. A run that tried to connect would
    // fail, so an exit code of 0 shows that the offscreen platform was chosen in spite of the
    // variable.
    environment.insert("DISPLAY", ":65535");
    QTemporaryDir folder;
    const ProgramRun host = runProgram(MINIHOST_PATH, arguments, input, folder.path(), Channels::Separate,
                                       environment);
    QVERIFY2(host.finished, qPrintable(host.err));
    QVERIFY2(host.exitCode == 0, qPrintable(host.err));
    for (const QString &part : says)
        QVERIFY2(host.out.contains(part), qPrintable(host.out));
    QVERIFY(host.out.endsWith(says.last()));
}

void TestMinihost::badField_data()
{
    QTest::addColumn<QString>("field");

    QTest::newRow("two axes") << "0.1,0.2";
    QTest::newRow("not a number") << "0.1,x,0.3";
    QTest::newRow("counts with a unit") << "100G,0,0";
    // Qt's conversion from text to a number accepts inf and nan, so a check that the conversion
    // worked does not catch this row or the next one; the value has to be checked for being finite
    // too.
    QTest::newRow("infinite") << "inf,0,0";
    QTest::newRow("not a number, spelt as one") << "0,nan,0";
}

void TestMinihost::badField()
{
    QFETCH(QString, field);

    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo", "--field", field});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 2);
    // The message has to quote the value as it was given, besides saying what is wanted.
    QVERIFY2(host.err.contains("--field wants three numbers in gauss") && host.err.contains(field),
             qPrintable(host.err));
}

// The chip steps to its next register with each byte read, which explains the numbers in the
// set-up row: 16 is register 0 in decimal, and the next read gives 0x20 from register 1. After the
// supply was cut, register 0 answers 0x10 again. The reads with the pull-ups off and in mode 1 do
// not reach the chip, so the last one goes on with 0x20.
void TestMinihost::script_data()
{
    // Comments, empty lines and waits are the runner's own business and leave no line in the
    // output. That is why the wait row can expect the same text twice with repeated(2): between
    // the two reads stands a wait 0, which is not shown.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("output");

    // In a read of several bytes the adapter acknowledges each byte but the last, which ends the
    // transfer with NACK. So rrr shows ACK, ACK, NACK, while a single r shows NACK at once.
    QTest::newRow("commands, comments and a chip taken off the bus")
        << QByteArray("# the identification, then the defaults once the chip has measured\n"
                      "[0x3C 0x0A][0x3D rrr]\n"
                      "\n"
                      "wait 10\n"
                      "[0x3C 0x00][0x3D rrr]\n"
                      "chip off\n"
                      "[0x3D r]\n")
        << QString(SetUpShown
                   + QStringLiteral("I2C>[0x3C 0x0A][0x3D rrr]\n"
                                    "I2C START BIT\nWRITE: 0x3C ACK\nWRITE: 0x0A ACK\nI2C STOP BIT\n"
                                    "I2C START BIT\nWRITE: 0x3D ACK\n"
                                    "READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK\nI2C STOP BIT\n"
                                    "I2C>[0x3C 0x00][0x3D rrr]\n"
                                    "I2C START BIT\nWRITE: 0x3C ACK\nWRITE: 0x00 ACK\nI2C STOP BIT\n"
                                    "I2C START BIT\nWRITE: 0x3D ACK\n"
                                    "READ: 0x10 ACK\nREAD: 0x20 ACK\nREAD: 0x02 NACK\nI2C STOP BIT\n"
                                    "I2C>chip off\n"
                                    "Format: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on | No chip on the bus\n"
                                    "I2C>[0x3D r]\n"
                                    "I2C START BIT\nWRITE: 0x3D NACK\nREAD: 0xFF NACK\nI2C STOP BIT\n"
                                    "I2C>\n"));
    // Each set-up line and its way back, then a read: decimal, the power
    // cycled (the chip starts again at register 0), the pull-ups off, HiZ.
    QTest::newRow("set-up lines")
        << QByteArray("format 1\n[0x3D r]\nformat 0\n[0x3D r]\n"
                      "supply off\n[0x3D r]\nsupply on\n[0x3D r]\n"
                      "pullup off\n[0x3D r]\npullup on\n"
                      "mode 1\n[0x3D r]\nmode 4\n[0x3D r]\n")
        << QString(SetUpShown
                   + QStringLiteral("I2C>format 1\nFormat: decimal (1) | Mode: I2C (4) | Supply: on | Pull-ups: on\n"
                                    "I2C>[0x3D r]\nI2C START BIT\nWRITE: 61 ACK\nREAD: 16 NACK\nI2C STOP BIT\n"
                                    "I2C>format 0\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on\n"
                                    "I2C>[0x3D r]\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x20 NACK\nI2C STOP BIT\n"
                                    "I2C>supply off\nFormat: hex (0) | Mode: I2C (4) | Supply: off | Pull-ups: on\n"
                                    "I2C>[0x3D r]\nThe power supply is off: the bus is not driven\n"
                                    "I2C>supply on\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on\n"
                                    "I2C>[0x3D r]\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x10 NACK\nI2C STOP BIT\n"
                                    "I2C>pullup off\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: off\n"
                                    "I2C>[0x3D r]\nI2C START BIT\nWRITE: 0x3D NACK\nREAD: 0x00 NACK\nI2C STOP BIT\n"
                                    "I2C>pullup on\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on\n"
                                    "I2C>mode 1\nFormat: hex (0) | Mode: HiZ (1) | Supply: on | Pull-ups: on\n"
                                    "HiZ>[0x3D r]\nNo bus here: the adapter is in mode 1, not I2C (4)\n"
                                    "HiZ>mode 4\nFormat: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on\n"
                                    "I2C>[0x3D r]\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x20 NACK\nI2C STOP BIT\n"
                                    "I2C>\n"));
    // The status register: no measurement yet, none after no time, the
    // power-up one after the longest wait.
    QTest::newRow("the shortest and the longest wait")
        << QByteArray("[0x3C 0x09][0x3D r]\nwait 0\n[0x3C 0x09][0x3D r]\n"
                      "wait 1000000000000\n[0x3C 0x09][0x3D r]\n")
        << QString(SetUpShown
                   + QStringLiteral("I2C>[0x3C 0x09][0x3D r]\n"
                                    "I2C START BIT\nWRITE: 0x3C ACK\nWRITE: 0x09 ACK\nI2C STOP BIT\n"
                                    "I2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x04 NACK\nI2C STOP BIT\n")
                         .repeated(2)
                   + QStringLiteral("I2C>[0x3C 0x09][0x3D r]\n"
                                    "I2C START BIT\nWRITE: 0x3C ACK\nWRITE: 0x09 ACK\nI2C STOP BIT\n"
                                    "I2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x05 NACK\nI2C STOP BIT\n"
                                    "I2C>\n"));
}

// A session from standard input, with no display and no plug-in: the
// console exactly as it would show it.
void TestMinihost::script()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, output);

    // The plug-in named here does not exist, and with --demo that would fail the run. Exit code 0
    // shows that a script does without one.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--plugin", "/nonexistent.so", "--script", "-"}, input);
    QVERIFY2(host.finished && host.exitCode == 0, qPrintable(host.err));
    // The whole output is compared, so a changed prompt, an added line or a lost one fails the
    // row.
    QCOMPARE(host.out, output);
}

void TestMinihost::scriptRefusals_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    // From a regular file, not a pipe: refused as it runs, as from a pipe.
    QTest::addColumn<bool>("fromFile");

    QTest::newRow("wait without a number") << "wait soon" << "wait wants whole milliseconds" << false;
    QTest::newRow("wait with two numbers") << "wait 10 20" << "wait wants whole milliseconds" << false;
    // One more than the longest wait, which script_data() runs in a script that succeeds.
    QTest::newRow("wait past 10^12 ms") << "wait 1000000000001" << "wait wants whole milliseconds, at most 10^12" << false;
    QTest::newRow("negative format") << "format -1" << "format wants 0 (hex) or 1 (decimal), not \"-1\"" << false;
    QTest::newRow("a format the adapter does not have") << "format 7" << "format wants 0 (hex) or 1 (decimal)" << false;
    QTest::newRow("a mode the adapter does not have") << "mode 99" << "mode wants 1 (HiZ) or 4 (I2C)" << false;
    QTest::newRow("supply neither on nor off") << "supply maybe" << "supply wants on or off" << false;
    QTest::newRow("chip neither on nor off") << "chip gone" << "chip wants on or off" << false;
    // Columns are counted from 1, starting with the bracket: in [0x3D rx] the r is the seventh
    // character and the x the eighth.
    QTest::newRow("a syntax error") << "[0x3D rx]" << "Syntax error at column 8 (help lists the commands)" << false;
    QTest::newRow("a file: a syntax error") << "[0x3D rx]" << "Syntax error at column 8 (help lists the commands)" << true;
}

// Answers that sound like errors but come from the adapter. The runner cannot know what an adapter
// will answer, so they are passed on as output, and the exit code stays 0.
void TestMinihost::scriptAnswers_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("answer");

    QTest::newRow("no bus in HiZ") << "mode 1\n[0x3D r]" << "No bus here: the adapter is in mode 1, not I2C (4)";
    QTest::newRow("the supply off") << "supply off\n[0x3D r]" << "The power supply is off: the bus is not driven";
    QTest::newRow("help") << "help" << "Set-up:";
}

// What the adapter answers is output, not a refusal: the script goes on.
void TestMinihost::scriptAnswers()
{
    QFETCH(QString, lines);
    QFETCH(QString, answer);

    // One more command follows the lines of the row. Its echo shows that the script went on after
    // the answer.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", "-"}, (lines + "\n[0x3C 0x0A][0x3D r]\n").toLatin1());
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.err));
    QVERIFY2(host.out.contains(answer), qPrintable(host.out));
    // Looked for from the > on, since the prompt is HiZ> after the row's mode 1 and I2C> in the
    // others.
    QVERIFY2(host.out.contains(">[0x3C 0x0A][0x3D r]\n"), qPrintable(host.out));
}

// A line the runner cannot take stops the script with exit code 2 and a
// message that names it; what ran before it has been printed.
void TestMinihost::scriptRefusals()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    QFETCH(bool, fromFile);

    // A good line before and a different one after the refused line: the first shows what has run,
    // the last what must not.
    const QByteArray script = ("[0x3C 0x0A][0x3D r]\n" + line + "\n[0x3D r]\n").toLatin1();
    QTemporaryDir folder;
    QFile file(folder.filePath("script.txt"));
    if (fromFile) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
    }
    const ProgramRun host = fromFile ? runProgram(MINIHOST_PATH, {"--script", file.fileName()})
                                     : runProgram(MINIHOST_PATH, {"--script", "-"}, script);
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 2);
    const QString name = fromFile ? file.fileName() : QStringLiteral("-");
    // The reason is compared as the beginning of the text after the line number, and the refused
    // line has to be quoted somewhere in the message.
    QVERIFY2(host.err.contains("minihost: " + name + ", line 2: " + reason) && host.err.contains(line),
             qPrintable(host.err));
    // Holds for the regular file too. A syntax error is found by the adapter as the line runs, not
    // when the file is checked beforehand, so the first line has been carried out;
    // badScriptLines() has the opposite case.
    QVERIFY(host.out.contains("READ: 0x48 NACK"));
    // The third line's echo. The first one begins with 0x3C and cannot be mistaken for it.
    QVERIFY(!host.out.contains("I2C>[0x3D r]"));
}

void TestMinihost::badScriptLines_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reason");
    // The line as the message quotes it.
    QTest::addColumn<QString>("shown");

    const QString control = QStringLiteral("a control character, which would not go out as one console line");
    const QString tooLong = QStringLiteral("longer than an adapter's line of 4096 characters");
    // One character too many: 6 for the opening with its blank, 4090 reads and the closing bracket
    // make 4097. longestScriptLine() has one read fewer and passes.
    const QByteArray longLine = "[0x3D " + QByteArray(4090, 'r') + "]";
    // Far larger than any buffer for a single line, to show that the refusal does not depend on
    // taking the whole line in first.
    const QByteArray hugeLine = QByteArray(10'000'000, 'x');
    // Where the reader stops, the line's length is not known.
    const QString readerStopped = QChar(0x2026) + QStringLiteral("\" (more than 4,096 characters)");
    // Each fault is tried both ways, since a pipe is judged as it is read and a regular file
    // before the first line runs.
    for (const bool fromFile : {false, true}) {
        const char *from = fromFile ? "a file" : "a pipe";
        QTest::addRow("%s: a byte of 0x01 after a command", from)
            << fromFile << QByteArray("[0x3C 0x0A]\x01") << control << "\"[0x3C 0x0A]\\x01\"";
        // Which control character makes no difference to how a file is read.
        if (!fromFile) {
            QTest::addRow("%s: an escape sequence", from)
                << fromFile << QByteArray("[0x3C 0x0A]\x1b[2J") << control << "\"[0x3C 0x0A]\\x1B[2J\"";
            // The length is given because a C string would end at the NUL and lose the last two
            // characters. With it the array holds all 8.
            QTest::addRow("%s: NUL", from) << fromFile << QByteArray("[0x3D\0r]", 8) << control << "\"[0x3D\\x00r]\"";
            QTest::addRow("%s: a tab inside a command", from)
                << fromFile << QByteArray("[0x3D\tr]") << control << "\"[0x3D\\x09r]\"";
            // A CR counts as part of a line's end when an LF follows it. In the middle it is a
            // control character like the others and would split the command on the console.
            QTest::addRow("%s: a CR inside a line", from)
                << fromFile << QByteArray("[0x3D r]\r[0x3D r]") << control << "\"[0x3D r]\\x0D[0x3D r]\"";
        }
        // The quotation stops after 80 characters, with the ellipsis and a length given as more
        // than 4,096.
        QTest::addRow("%s: a byte past an adapter's line", from)
            << fromFile << longLine << tooLong << '"' + QString(longLine.left(80)) + readerStopped;
        // The CR of a CR LF is room the line may take, not more.
        QTest::addRow("%s: a whole line, a CR and a byte more", from)
            << fromFile << QByteArray(4096, 'x') + "\ry" << tooLong << '"' + QString(80, 'x') + readerStopped;
        QTest::addRow("%s: 10 MB on one line", from)
            << fromFile << hugeLine << tooLong << '"' + QString(80, 'x') + readerStopped;
        // A wait takes whole digits, so an exponent is refused although it would mean 1000. In a
        // regular file this is found before the run begins, unlike a syntax error, which is left
        // to the adapter.
        QTest::addRow("%s: a wait that cannot be read", from)
            << fromFile << QByteArray("wait 1e3") << "wait wants whole milliseconds, at most 10^12" << "\"wait 1e3\"";
    }
}

// A script line that cannot go out as one line of the adapter's console,
// or that the runner cannot read, is refused with its file and line number,
// at most 80 characters of it quoted, and the script ends with exit code 2. From
// a pipe, what came before it has run; a regular file is checked whole
// before anything goes to the adapter, so nothing has.
void TestMinihost::badScriptLines()
{
    QFETCH(bool, fromFile);
    QFETCH(QByteArray, line);
    QFETCH(QString, reason);
    QFETCH(QString, shown);

    // Built as a byte array, so a NUL in the line is kept and reaches minihost.
    const QByteArray script = "[0x3C 0x0A][0x3D r]\n" + line + "\n[0x3D r]\n";
    QTemporaryDir folder;
    QFile file(folder.filePath("script.txt"));
    if (fromFile) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The count is checked, since one row writes 10 MB and a file cut short would test another
        // line than the one meant.
        QCOMPARE(file.write(script), script.size());
        file.close();
    }
    const ProgramRun host = fromFile ? runProgram(MINIHOST_PATH, {"--script", file.fileName()})
                                     : runProgram(MINIHOST_PATH, {"--script", "-"}, script);
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 2);
    const QString name = fromFile ? file.fileName() : QStringLiteral("-");
    // The whole of standard error has to be this one message, so a refusal may not bring a second
    // complaint with it.
    QCOMPARE(host.err, "minihost: " + name + ", line 2: " + reason + ": " + shown + "\n");
    // The line itself never goes out.
    QVERIFY(!host.out.contains(QString::fromLatin1(line.constData(), int(qMin<qsizetype>(64, line.size())))));
    if (fromFile) {
        // Not even the set-up has been printed, so the check of the file came before the adapter
        // was touched.
        QCOMPARE(host.out, QString());
    } else {
        QVERIFY2(host.out.startsWith(SetUpShown + QStringLiteral("I2C>[0x3C 0x0A][0x3D r]\n")), qPrintable(host.out));
        QVERIFY(!host.out.contains("I2C>[0x3D r]"));
    }
}

// An adapter's whole line is a script line, and a file's CR LF line ends
// are line ends.
void TestMinihost::longestScriptLine()
{
    // 6 characters, 4089 reads and the closing bracket: exactly 4096, the longest line that is
    // taken.
    const QByteArray longest = "[0x3D " + QByteArray(4089, 'r') + "]";
    QTemporaryDir folder;
    QFile file(folder.filePath("script.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // With its CR and LF the second line takes up 4098 bytes in the file. The line end must not
    // count towards the 4096.
    file.write("[0x3C 0x0A]\r\n" + longest + "\r\n");
    file.close();
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", file.fileName()});
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.err.left(1000)));
    QVERIFY(host.out.contains("I2C>" + longest + "\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x48 ACK\nREAD: 0x34 ACK\n"));
    // The text is also the end of NACK, so the last read is counted with the others: 4089 reads
    // and the three bytes written, 0x3C, 0x0A and 0x3D, make 4092. A read lost or doubled on the
    // way would change the number.
    QCOMPARE(host.out.count("ACK\n"), 4089 + 3);
}

// A script that never ends a line is refused at its first, not read to
// the end of memory.
void TestMinihost::endlessScript()
{
    // This device gives zero bytes without end, so no line end ever comes. A reader that waited
    // for one would not finish, and the check of finished would fail.
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--script", "/dev/zero"});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 2);
    // The limit of 80 applies to characters of the line and not of the message: 80 NULs are shown
    // as four characters each, which is 320 in print.
    QCOMPARE(host.err, "minihost: /dev/zero, line 1: longer than an adapter's line of 4096 characters: \""
                           + QString("\\x00").repeated(80) + QChar(0x2026) + "\" (more than 4,096 characters)\n");
}

void TestMinihost::unreadableScript_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("in-process") << QStringList{};
    // The line is not even opened.
    QTest::newRow("on a line") << QStringList{"--port", "/nonexistent/tty"};
}

// A script that cannot be read is said before the adapter is set up.
void TestMinihost::unreadableScript()
{
    QFETCH(QStringList, arguments);

    QTemporaryDir folder;
    // The script's name comes last, so the same call serves the row with --port and the one
    // without.
    const ProgramRun host =
        runProgram(MINIHOST_PATH, arguments + QStringList{"--script", folder.filePath("missing.txt")});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 2);
    // With --port the device is missing too, and opening it would be said with exit code 1. The
    // exact message and the 2 show that the script was looked at first.
    QCOMPARE(host.err, "minihost: cannot read the script " + folder.filePath("missing.txt")
                           + ": No such file or directory\n");
    QCOMPARE(host.out, QString());
}

void TestMinihost::longWaitOnALine_data()
{
    QTest::addColumn<QByteArray>("wait");

    // Past an int's milliseconds; a multiple of 2^32, which an int sees as 0;
    // the longest a script takes.
    QTest::newRow("2^31 ms") << QByteArray("2147483648");
    QTest::newRow("2^32 ms") << QByteArray("4294967296");
    // An int would cut this down to -727379968, a negative time, so the three rows cover a
    // negative, a zero and again a negative result of a careless conversion.
    QTest::newRow("10^12 ms") << QByteArray("1000000000000");
}

// A wait over a line is as long as asked, as in-process: past a timer's
// range it neither ends at once nor upsets Qt's timers.
void TestMinihost::longWaitOnALine()
{
    // The wait is far too long to sit out. The test checks that it has begun, that nothing happens
    // for a second after it, and then ends the process itself.
    QFETCH(QByteArray, wait);

    Served served({"--baud", "0"});
    QVERIFY2(!served.path.isEmpty(), "simadapter gave no line");
    ChildProcess host;
    host.setProcessEnvironment(withoutDisplay());
    host.start(MINIHOST_PATH, {"--port", QString::fromLatin1(served.path), "--script", "-"});
    // QProcess keeps what is written before the process is up and sends it later. The third line
    // is the tell-tale: its echo would show that the wait had ended.
    host.write("[0x3D r]\nwait " + wait + "\n[0x3C 0x0A]\n");
    // The set-up and the first line answered: the wait has begun.
    QByteArray out;
    const QDeadlineTimer begun(60000);
    // The set-up has no stop bit in it, so this text can come from the first script line alone.
    // Output is gathered because it may arrive in several pieces. The loop also ends when a second
    // passes with nothing to read, and the check after it prints what did come.
    while (!out.contains("I2C STOP BIT") && !begun.hasExpired() && host.waitForReadyRead(1000))
        out += host.readAllStandardOutput();
    QVERIFY2(out.contains("I2C STOP BIT"), out.constData());
    // False means that the process is still running after a second. A wait cut down to zero or
    // below would have let the script finish in that time.
    QVERIFY(!host.waitForFinished(1000));
    QVERIFY(!host.readAllStandardOutput().contains("[0x3C 0x0A]"));
    // Qt reports a timer interval that it cannot use as a warning on standard error, so the stream
    // must be empty.
    const QByteArray err = host.readAllStandardError();
    QVERIFY2(err.isEmpty(), err.constData());
    // Even the shortest of the waits, 2^31 ms, would last almost 25 days.
    host.kill();
    host.waitForFinished();
}

namespace {

// A configuration folder with minihost's settings file in it.
bool writeSettings(const QTemporaryDir &home, const QByteArray &contents)
{
    // Opening a file does not create the folders above it, so the one for the settings is made
    // first.
    QDir(home.path()).mkpath(QStringLiteral("minihost"));
    QFile file(home.filePath(QStringLiteral("minihost/minihost.conf")));
    // True when the file could be opened and took every byte. It is closed on return, before the
    // caller starts minihost.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Points the settings at the given folder, the one that writeSettings() fills, so that tests do
// not see the settings of the user who runs them. Used with an empty folder it gives a first run.
QProcessEnvironment configuredIn(const QTemporaryDir &home)
{
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    return environment;
}

} // namespace

// A script, the demo and a listing neither read the settings nor write
// them: what the window remembers is the window's.
void TestMinihost::settingsLeftAlone_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--script") << QStringList{"--script", "-"};
    QTest::newRow("--demo") << QStringList{"--demo"};
    QTest::newRow("--list-plugins") << QStringList{"--list-plugins"};
}

// Two halves: with settings present they must be neither mentioned nor changed, and with none
// present none may be created.
void TestMinihost::settingsLeftAlone()
{
    QFETCH(QStringList, arguments);

    QTemporaryDir home;
    // Both values are bad on purpose. A run that read them would have something to say about the
    // missing device or the baud rate, and that would show on standard error.
    const QByteArray remembered = "[line]\nport=/dev/nonesuch\nbaud=fast\n";
    QVERIFY(writeSettings(home, remembered));
    const ProgramRun run = runProgram(MINIHOST_PATH, arguments, "[0x3C 0x0A]\n", m_workingFolder.path(),
                                      Channels::Separate, configuredIn(home));
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("minihost.conf")) && !run.err.contains(QStringLiteral("nonesuch")),
             qPrintable(run.err));
    QFile file(home.filePath(QStringLiteral("minihost/minihost.conf")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so writing the same settings back in another form would fail as
    // well.
    QCOMPARE(file.readAll(), remembered);

    QTemporaryDir empty;
    const ProgramRun again = runProgram(MINIHOST_PATH, arguments, "[0x3C 0x0A]\n", m_workingFolder.path(),
                                        Channels::Separate, configuredIn(empty));
    QCOMPARE(again.exitCode, 0);
    // The empty folder must still be empty, without even the subfolder that settings would be
    // stored in.
    QCOMPARE(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Without --port the window opens the line of the last run, unless
// --simulation asks otherwise; a line that is gone gives the simulation,
// and says why. --port wins over what is remembered. SERVED stands for
// simadapter's line.
void TestMinihost::windowOpensTheRememberedLine_data()
{
    QTest::addColumn<QByteArray>("remembered");
    QTest::addColumn<QStringList>("arguments");
    // Whether the window is expected to hold simadapter's line. It is found out from outside, by a
    // second minihost that asks for the same line.
    QTest::addColumn<bool>("lineInUse");
    QTest::addColumn<QString>("says");

    QTest::newRow("the line remembered") << QByteArray("[line]\nport=SERVED\nbaud=115200\nframe=8N1\n")
                                         << QStringList() << true << QString();
    // The remembered line exists and could be opened, so that it stays free is the work of
    // --simulation alone.
    QTest::newRow("--simulation") << QByteArray("[line]\nport=SERVED\n") << QStringList{"--simulation"}
                                  << false << QString();
    QTest::newRow("--port over the remembered") << QByteArray("[line]\nport=/dev/nonesuch\n")
                                                << QStringList{"--port", "SERVED"} << true << QString();
    QTest::newRow("the line gone") << QByteArray("[line]\nport=/dev/nonesuch\n") << QStringList() << false
                                   << "minihost: the simulation opened, not the line of the last run: cannot open "
                                      "/dev/nonesuch: no such device\n";
    // A bad value costs that value and nothing more: the frame is left out and named in a message,
    // while the port beside it is still opened, hence true for the line in use.
    QTest::newRow("a bad value") << QByteArray("[line]\nport=SERVED\nframe=8X1\n") << QStringList() << true
                                 << "/minihost/minihost.conf: line/frame left out: it wants data bits, parity and "
                                    "stop bits, such as 8N1, not \"8X1\"\n";
}

void TestMinihost::windowOpensTheRememberedLine()
{
    QFETCH(QByteArray, remembered);
    QFETCH(QStringList, arguments);
    QFETCH(bool, lineInUse);
    QFETCH(QString, says);

    Served served;
    QVERIFY2(served.path.startsWith("/dev/"), served.path.constData());
    QTemporaryDir home;
    // The device's path is known once simadapter runs, so SERVED is replaced at this point in the
    // settings, and below in the arguments.
    QVERIFY(writeSettings(home, remembered.replace("SERVED", served.path)));
    ChildProcess host;
    QProcessEnvironment environment = configuredIn(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(MINIHOST_PATH, arguments.replaceInStrings(QStringLiteral("SERVED"), QString::fromLatin1(served.path)));
    // The plug-in is loaded once the adapter is open.
    QByteArray out;
    const QDeadlineTimer started(60000);
    while (!out.contains("Loaded HMC5843") && !started.hasExpired() && host.waitForReadyRead(1000))
        out += host.readAllStandardOutput();
    // Also shows that a window came up in the rows where the remembered line could not be used.
    QVERIFY2(out.contains("Loaded HMC5843"), out.constData());
    const QString err = QString::fromLocal8Bit(host.readAllStandardError());
    if (says.isEmpty())
        QVERIFY2(!err.contains(QStringLiteral("minihost:")), qPrintable(err));
    else
        QVERIFY2(err.contains(says), qPrintable(err));

    // A second minihost serves as the probe, while the window is still running. With no input its
    // script is empty: if the line is free it sets up the adapter and ends with 0, and if the
    // window holds it, it is refused with 1 and told by whom.
    const ProgramRun other = runProgram(MINIHOST_PATH, {"--port", QString::fromLatin1(served.path), "--script", "-"});
    QVERIFY(other.finished);
    if (lineInUse)
        QVERIFY2(other.exitCode == 1 && other.err.contains(QStringLiteral(": in use by minihost")), qPrintable(other.err));
    else
        QVERIFY2(other.exitCode == 0, qPrintable(other.err));
    // Stopped after the probe and not before, since a line is released when its holder ends. The
    // wait that follows lets the process be gone before its folder and its line are taken away.
    host.kill();
    host.waitForFinished();
}

// Runs the tests under a QCoreApplication, so the test program needs no display of its own;
// initTestCase() and passedOver() ask that object for the library paths and the program's path.
QTEST_GUILESS_MAIN(TestMinihost)
#include "tst_minihost.moc"
