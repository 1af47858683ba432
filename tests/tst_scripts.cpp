// The scripts' own command lines: --help prints the usage without building
// anything, wherever it stands; what a script cannot take exits 2 before any
// work starts.

#include "programrun.h"

#include <QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the project's shell scripts under bash and judges them by exit code, by printed text and by
// what is left behind. Three pairs of slots share the work: the one ending in _data fills a table,
// and Qt Test then calls its partner once for each row. initTestCase has to succeed first, since
// it makes this process the parent of orphaned programs, and stopLeftovers finds them by that
// parentage. The demo runs get a fresh temporary folder per row, so what one row leaves there
// cannot be blamed on the next.
class TestScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLines_data();
    void commandLines();
    void demoWithGivenPrograms_data();
    void demoWithGivenPrograms();
    void minihostOptions_data();
    void minihostOptions();

private:
    // Stands outside the slots, so Qt Test does not run it as a test of its own;
    // demoWithGivenPrograms calls it after a run.
    static QStringList stopLeftovers();
};

// What a script leaves running when it ends comes to the test, which can
// then see it.
void TestScripts::initTestCase()
{
    // Without this an orphan would go to init or another ancestor, and the parent check in
    // stopLeftovers would find nothing and pass. A failure here makes Qt Test skip the test
    // functions.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

// The programs a script left running, which the test inherited as their
// subreaper: stopped, and named.
QStringList TestScripts::stopLeftovers()
{
    QStringList names;
    const QByteArray self = QByteArray::number(::getpid());
    // Folders that are no process, such as /proc/sys, drop out when their stat file does not open,
    // and so does a process that ended since the listing. /proc/self stays harmless: its parent
    // field names this program's parent, not this program.
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "PID (NAME) STATE PPID ...", the name in parentheses of its own.
        const QByteArray line = stat.readAll();
        // The name may itself hold spaces and parentheses, so it runs from the first '(' to the
        // last ')'. In "4711 (sleep) S 812 ..." open is 5 and close is 11.
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        // Skipping the ')' and the space after it leaves "S 812 ...", so fields[0] is the state
        // and fields[1] the parent's PID.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // A process that ends between open and read can give an empty line; its split has a single
        // field, and the size check keeps fields[1] from being read.
        if (open < 0 || fields.size() < 2 || fields[1] != self)
            continue;
        // Programs that ended but were not waited for are listed too. The kill comes before the
        // wait, which would otherwise block on a program still running; the wait then clears the
        // entry from /proc, so a later call does not report it again.
        names << QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
        ::kill(pid.toInt(), SIGKILL);
        ::waitpid(pid.toInt(), nullptr, 0);
    }
    return names;
}

void TestScripts::commandLines_data()
{
    // The script's path below scripts/ comes first, its arguments after it.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    // A part of the output is enough, so a row can leave out wording it does not care about.
    QTest::addColumn<QString>("says");

    for (const char *script : {"build", "demo", "test", "bench", "fuzz", "package", "lib/ensure-packages",
                               "lib/minihost-options"}) {
        // For "lib/minihost-options" the row expects "Usage: scripts/lib/minihost-options": the
        // usage names the script with its subfolder.
        QTest::addRow("%s --help", script) << QStringList{script, "--help"} << 0
                                            << QStringLiteral("Usage: scripts/%1").arg(script);
    }
    // Help has to win over the display check as well: the same options without --help are a row
    // further down that exits 1.
    QTest::newRow("--help after options") << QStringList{"demo", "--field", "1,2,3", "--gui", "--help"}
                                          << 0 << "Usage: scripts/demo";
    QTest::newRow("demo --help, --line") << QStringList{"demo", "--help"} << 0
                                         << "--line  over a serial line: start simadapter";
    QTest::newRow("demo, --help after --line") << QStringList{"demo", "--line", "--no-chip", "--help"} << 0
                                               << "Usage: scripts/demo";
    QTest::newRow("bench, --help after a benchmark option")
        << QStringList{"bench", "--benchmark_filter=Read", "--help"} << 0 << "Usage: scripts/bench";
    QTest::newRow("fuzz, --help after SECONDS") << QStringList{"fuzz", "5", "--help"} << 0
                                                << "Usage: scripts/fuzz";
    QTest::newRow("test, unknown option") << QStringList{"test", "--bogus"} << 2
                                          << "scripts/test: unknown option '--bogus'";
    QTest::newRow("package, unknown option") << QStringList{"package", "--qt6"} << 2
                                             << "scripts/package: unknown option '--qt6'";
    QTest::newRow("bench, unknown option") << QStringList{"bench", "--benchmark_filter=Read", "--bogus"} << 2
                                           << "scripts/bench: unknown option '--bogus'";
    // A bare word gets the same message as an option that is not known.
    QTest::newRow("bench, an argument") << QStringList{"bench", "ReadReply"} << 2
                                        << "scripts/bench: unknown option 'ReadReply'";
    QTest::newRow("build, unknown option") << QStringList{"build", "--bogus"} << 2
                                           << "scripts/build: unknown option '--bogus'";
    QTest::newRow("build, --target without a name") << QStringList{"build", "--target"} << 2
                                                    << "scripts/build: --target wants a name";
    QTest::newRow("fuzz, not a number") << QStringList{"fuzz", "soon"} << 2
                                        << "scripts/fuzz: SECONDS is a whole number, not 'soon'";
    // Both words are valid numbers, so it is their count that is refused.
    QTest::newRow("fuzz, two arguments") << QStringList{"fuzz", "1", "2"} << 2
                                         << "scripts/fuzz: one argument at most";
    // The first "build" is the script, the second its DIR; "bogus" then stands where a CMake
    // option is expected.
    QTest::newRow("build, a stray word after DIR") << QStringList{"build", "build", "bogus"} << 2
                                                   << "scripts/build: a CMake option starts with '-', not 'bogus'";
    // "Ninja" has no dash either but belongs to -G, so the message must name the word after it.
    QTest::newRow("build, a word after a CMake option's value")
        << QStringList{"build", "build", "-G", "Ninja", "bogus"} << 2 << "not 'bogus'";
    // The --benchmark_ prefix alone does not get an option accepted.
    QTest::newRow("bench, a benchmark option it does not have") << QStringList{"bench", "--benchmark_bogus"} << 2
                                                                << "scripts/bench: unknown option '--benchmark_bogus'";
    QTest::newRow("bench, a benchmark option without its value") << QStringList{"bench", "--benchmark_filter"}
                                                                 << 2 << "unknown option '--benchmark_filter'";
    QTest::newRow("fuzz, unknown option") << QStringList{"fuzz", "--bogus"} << 2
                                          << "scripts/fuzz: unknown option '--bogus' (see scripts/fuzz --help)";
    // scripts/demo holds what goes to minihost to minihost's own options.
    QTest::newRow("demo, unknown option") << QStringList{"demo", "--bogus"} << 2
                                          << "scripts/demo: unknown option '--bogus' (see scripts/demo --help)";
    QTest::newRow("demo --line, unknown option") << QStringList{"demo", "--line", "--verbose", "--bogus"} << 2
                                                 << "scripts/demo: unknown option '--bogus'";
    QTest::newRow("demo, an argument") << QStringList{"demo", "fast"} << 2 << "scripts/demo: unknown option 'fast'";
    // --no-chip is an option, so this row fails if names are matched by their beginning instead of
    // whole.
    QTest::newRow("demo, an option's name and more") << QStringList{"demo", "--no-chips"} << 2
                                                     << "scripts/demo: unknown option '--no-chips'";
    QTest::newRow("demo, --field without a value") << QStringList{"demo", "--field"} << 2
                                                   << "scripts/demo: --field wants a value, X,Y,Z";
    QTest::newRow("demo --line, --port without a value") << QStringList{"demo", "--line", "--port"} << 2
                                                         << "scripts/demo: --port wants a value, device";
    QTest::newRow("demo, a flag with a value") << QStringList{"demo", "--verbose=yes"} << 2
                                               << "scripts/demo: --verbose takes no value, not 'yes'";
    // Here "--bogus" is the file name for --screenshot. Exit 1 at the display check, not 2, shows
    // that the options were accepted; the --gui at the end stops the run before a demo starts.
    QTest::newRow("demo, an option's value taken as it is") << QStringList{"demo", "--screenshot", "--bogus", "--gui"}
                                                            << 1 << "scripts/demo: --gui needs a display";
    // Values come both as --name=value and as a word of their own, with flags between them.
    QTest::newRow("demo, minihost's options in both forms")
        << QStringList{"demo", "--plugin-dir=/tmp", "--adapter-profile", "p.json", "--no-chip", "--field=1,2,3", "--gui"}
        << 1 << "scripts/demo: --gui needs a display";
    QTest::newRow("demo, --bin without a folder") << QStringList{"demo", "--bin"} << 2
                                                  << "scripts/demo: --bin wants a folder";
    QTest::newRow("demo --bin, no minihost there") << QStringList{"demo", "--bin", "/nonexistent"} << 2
                                                   << "scripts/demo: no minihost in /nonexistent";
    QTest::newRow("demo, --bin=DIR") << QStringList{"demo", "--bin=/nonexistent"} << 2
                                     << "scripts/demo: no minihost in /nonexistent";
    // simadapter's own usage error is the caller's too.
    QTest::newRow("demo --line, simadapter refuses its options")
        << QStringList{"demo", "--line", "--bin", MINIHOST_BIN_DIR, "--field", "1,2"} << 2
        << "scripts/demo: simadapter served no line";
    QTest::newRow("demo --gui, no display") << QStringList{"demo", "--field", "1,2,3", "--gui"} << 1
                                            << "'xvfb-run scripts/demo --gui' gives it a virtual one "
                                               "(Debian's xvfb package)";
    QTest::newRow("demo --gui --line, no display") << QStringList{"demo", "--line", "--gui"} << 1
                                                   << "scripts/demo: --gui needs a display";
}

void TestScripts::commandLines()
{
    // The names and types fetched must match the columns added in the _data function; a mismatch
    // shows up at run time, not when compiling.
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    command[0] = QStringLiteral(SOURCE_DIR "/scripts/") + command[0];
    // Given to bash as an argument, the script needs neither its executable bit nor its first line
    // to be run.
    const ProgramRun run = runProgram("bash", command);
    // Checked before the exit code, which means nothing for a run that did not finish.
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.said().contains(says), qPrintable(run.out + run.err));
    // The right code and message could still come after work had begun; these two words in the
    // output would give that away.
    QVERIFY2(!run.out.contains("Building") && !run.out.contains("Installing"), qPrintable(run.out));
}

// scripts/demo runs the programs it is given, an unpacked package's say, as
// it runs those it builds, and leaves nothing behind however the demo ends:
// no program running, and no runtime folder in TMPDIR.
void TestScripts::demoWithGivenPrograms_data()
{
    QTest::addColumn<QStringList>("arguments");
    // True starts the script in the folder above the programs' folder, so that a relative --bin
    // can be tried.
    QTest::addColumn<bool>("fromBinsParent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine");

    const QString bin = QStringLiteral(MINIHOST_BIN_DIR);
    QTest::newRow("in-process") << QStringList{"--bin", bin} << false << 0 << "Demo passed";
    // Over the line the demo lets real time pass between presses, which
    // these rows about the script itself need not wait for.
    QTest::newRow("over the line") << QStringList{"--line", "--bin", bin, "--pause", "0"} << false << 0
                                   << "Demo passed";
    // With programs in /b/bin, the script starts in /b and is given just "bin", which resolves
    // only against the caller's folder.
    QTest::newRow("a folder from where it is run") << QStringList{"--bin", QFileInfo(bin).fileName()} << true << 0
                                                   << "Demo passed";
    // --no-chip goes to simadapter: minihost would refuse it with --port.
    QTest::newRow("over the line, the chip unplugged") << QStringList{"--bin", bin, "--no-chip", "--line", "--pause", "0"} << false
                                                       << 1 << "Demo FAILED";
}

void TestScripts::demoWithGivenPrograms()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromBinsParent);
    QFETCH(int, exitCode);
    QFETCH(QString, lastLine);

    // Removed with its contents when the function returns, also after a failed check.
    QTemporaryDir scratch;
    QProcessEnvironment environment = withoutDisplay();
    // A runtime folder made under XDG_RUNTIME_DIR would escape the check of TMPDIR at the end.
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", scratch.path());
    const ProgramRun run =
        runProgram("bash", QStringList{SOURCE_DIR "/scripts/demo"} + arguments, {},
                   fromBinsParent ? QFileInfo(MINIHOST_BIN_DIR).path() : QString(), Channels::Separate, environment);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    // The verdict must be the very end of standard output, so anything printed after it fails the
    // row.
    QVERIFY2(run.out.endsWith(lastLine + "\n"), qPrintable(run.out));
    QVERIFY2(!run.out.contains("Building"), qPrintable(run.out));
    // The leftovers are stopped before the comparison, so a row failing here does not hand them to
    // the next, and the failure shows their names.
    QCOMPARE(stopLeftovers(), QStringList());
    // Hidden makes names that begin with a dot count as leftovers too.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// The rows of minihost's table of options, each starting on a line of its
// own; nothing else in the file is a row.
void TestScripts::minihostOptions_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("exitCode");
    // The whole output where the exit code is 0, otherwise the beginning of the error text.
    QTest::addColumn<QString>("printed");

    // An empty second string means the option takes no value, so the name is printed alone.
    QTest::newRow("a flag") << QByteArray("    {\"demo\", \"\", \"Run the plug-in through its paces and exit.\"},\n")
                            << 0 << "--demo\n";
    QTest::newRow("a value") << QByteArray("    {\"port\", \"device\", \"Drive the bus adapter ...\"},\n")
                             << 0 << "--port device\n";
    QTest::newRow("help on the next line") << QByteArray("    {\"field\", \"X,Y,Z\",\n     \"A fixed field\"},\n")
                                           << 0 << "--field X,Y,Z\n";
    // A name of one letter gets one dash, longer names two.
    QTest::newRow("a one-letter name") << QByteArray("    {\"h\", \"\", \"Print the options and exit.\"},\n")
                                       << 0 << "-h\n";
    // Of the lines that look like rows, the comment, the one indented by eight spaces and the
    // pairs without a help text are passed over, which leaves script and verbose in file order.
    // The escaped quotes in script's help must not upset the reading.
    QTest::newRow("in order, among other lines")
        << QByteArray("// {\"old\", \"\", \"a row no more\"},\n"
                      "const OptionRow Options[] = {\n"
                      "    {\"script\", \"file\", \"Run the adapter commands in file (\\\"-\\\" for standard input)\"},\n"
                      "        {\"inner\", \"\", \"deeper than a row\"},\n"
                      "    {\"demo\", \"script\"}, {\"list-plugins\", \"demo\"},\n"
                      "    {\"verbose\", \"\", \"With --demo, print the console at the end.\"},\n"
                      "};\n")
        << 0 << "--script file\n--verbose\n";
    // The expected text stops before the file's name, which is a temporary one and differs from
    // run to run.
    QTest::newRow("no rows") << QByteArray("const char *const Exclusive[][2] = {{\"demo\", \"script\"}};\n") << 1
                             << "scripts/lib/minihost-options: no option rows in ";
}

void TestScripts::minihostOptions()
{
    QFETCH(QByteArray, source);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);

    QTemporaryFile table;
    QVERIFY(table.open());
    table.write(source);
    // Closing writes out what is still buffered, so the script reads the full table; the file
    // itself stays until the object goes.
    table.close();
    const ProgramRun run = runProgram("bash", {SOURCE_DIR "/scripts/lib/minihost-options", table.fileName()});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0)
        QCOMPARE(run.out, printed);
    else
        QVERIFY2(run.err.startsWith(printed), qPrintable(run.err));
}

// Starts a QCoreApplication without a GUI, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
