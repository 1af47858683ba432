// The scripts' own command lines: --help prints the usage without building
// anything, wherever it stands; what a script cannot take exits 2 before any
// work starts.

#include "programrun.h"

#include <QtTest>

class TestScripts : public QObject
{
    Q_OBJECT

private slots:
    void commandLines_data();
    void commandLines();
};

void TestScripts::commandLines_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    for (const char *script : {"build", "demo", "test", "bench", "fuzz", "package", "lib/ensure-packages"}) {
        QTest::addRow("%s --help", script) << QStringList{script, "--help"} << 0
                                            << QStringLiteral("Usage: scripts/%1").arg(script);
    }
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
    QTest::newRow("bench, an argument") << QStringList{"bench", "ReadReply"} << 2
                                        << "scripts/bench: unknown option 'ReadReply'";
    QTest::newRow("build, unknown option") << QStringList{"build", "--bogus"} << 2
                                           << "scripts/build: unknown option '--bogus'";
    QTest::newRow("build, --target without a name") << QStringList{"build", "--target"} << 2
                                                    << "scripts/build: --target wants a name";
    QTest::newRow("fuzz, not a number") << QStringList{"fuzz", "soon"} << 2
                                        << "scripts/fuzz: SECONDS is a whole number, not 'soon'";
    QTest::newRow("fuzz, two arguments") << QStringList{"fuzz", "1", "2"} << 2
                                         << "scripts/fuzz: one argument at most";
    QTest::newRow("demo --gui, no display") << QStringList{"demo", "--field", "1,2,3", "--gui"} << 1
                                            << "'xvfb-run scripts/demo --gui' gives it a virtual one "
                                               "(Debian's xvfb package)";
    QTest::newRow("demo --gui --line, no display") << QStringList{"demo", "--line", "--gui"} << 1
                                                   << "scripts/demo: --gui needs a display";
}

void TestScripts::commandLines()
{
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    command[0] = QStringLiteral(SOURCE_DIR "/scripts/") + command[0];
    const ProgramRun run = runProgram("bash", command);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.said().contains(says), qPrintable(run.out + run.err));
    QVERIFY2(!run.out.contains("Building") && !run.out.contains("Installing"), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
