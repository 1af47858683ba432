// minihost's command line, and how it finds its plug-ins: its own folder,
// --plugin-dir and --plugin, each file judged by its metadata first.

#include "programrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestMinihost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void commandLines_data();
    void commandLines();
    void listPlugins();
    void scanFolder();
    void relativePlugin();
    void scriptSources_data();
    void scriptSources();
    void outputInOrder();

private:
    QString file(const QString &name) const { return m_folder.filePath(name); }

    // A folder as a user's plug-in folder may be: the plug-in, the stray
    // test plug-ins, a note and one of Qt's own plug-ins.
    QTemporaryDir m_folder;
    // The folder the runs start in: empty.
    QTemporaryDir m_workingFolder;
};

void TestMinihost::initTestCase()
{
    QVERIFY(m_folder.isValid() && m_workingFolder.isValid());
    QString qtPlugin;
    for (const QString &path : QCoreApplication::libraryPaths()) {
        if (QFileInfo::exists(path + "/platforms/libqoffscreen.so"))
            qtPlugin = path + "/platforms/libqoffscreen.so";
    }
    QVERIFY2(!qtPlugin.isEmpty(), "Qt's offscreen platform plug-in is not installed");
    QVERIFY(QFile::copy(qtPlugin, file("libqoffscreen.so")));
    QVERIFY(QFile::copy(HMC5843_PLUGIN_PATH, file("libhmc5843.so")));
    QVERIFY(QFile::copy(STRAY_OTHER_PATH, file("libstray_otherinterface.so")));
    QVERIFY(QFile::copy(STRAY_NOTINTERFACE_PATH, file("libstray_notinterface.so")));
    QFile notes(file("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Plug-ins go here.\n");
}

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
    QTest::newRow("version") << QStringList{"--version"} << 0 << "minihost 1.0\n";
    QTest::newRow("help after an error") << QStringList{"--help", "--bogus"} << 2
                                         << "Unknown option 'bogus'";
}

// One convention: 0 done, 1 the work failed, 2 a usage error; each message
// goes where it belongs.
void TestMinihost::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    const ProgramRun host = runProgram(MINIHOST_PATH, arguments, {}, m_workingFolder.path());
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, exitCode);
    QVERIFY2(host.said().contains(says.arg(QFileInfo(m_workingFolder.path()).canonicalFilePath())),
             qPrintable(host.said()));
    if (exitCode != 0)
        QVERIFY2(!host.out.contains("Loaded") && !host.err.contains("HMC5843 loaded"), qPrintable(host.out));
}

// From the metadata alone: nothing is loaded, every file gets a line.
void TestMinihost::listPlugins()
{
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--plugin-dir", m_folder.path(), "--list-plugins"});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    QVERIFY2(!host.err.contains("HMC5843 loaded"), qPrintable(host.err));
    const QString ours = ": HMC5843 Plugin 1.0, api 2: Reads an HMC5843 three-axis magnetometer "
                         "on the bus adapter's I2C bus.";
    const QString otherInterface = ": a plug-in for another interface (%1), not "
                                   "org.tollvane.Tollvane.TollvanePlugin/1.0";
    const QStringList lines = host.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], "found " + QFileInfo(HMC5843_PLUGIN_PATH).canonicalFilePath() + ours);
    QCOMPARE(lines[1], "found " + file("libhmc5843.so") + ours);
    QVERIFY2(lines[2].startsWith("passed over " + file("libqoffscreen.so")
                                 + ": a plug-in for another interface (org.qt-project.Qt.QPA."),
             qPrintable(lines[2]));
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
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--plugin-dir", m_folder.path(), "--demo"});
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.out + host.err));
    const QString builtPlugin = QFileInfo(HMC5843_PLUGIN_PATH).canonicalFilePath();
    QVERIFY2(host.out.startsWith("Loaded HMC5843 Plugin 1.0 from " + builtPlugin + "\n"
                                 "Loaded HMC5843 Plugin 1.0 from " + file("libhmc5843.so") + "\n"
                                 "Switched on."),
             qPrintable(host.out));
    QVERIFY(host.out.endsWith("Demo passed\n"));

    const QStringList passedOver = host.err.split('\n').filter("minihost: passed over ");
    QCOMPARE(passedOver.size(), 4);
    QVERIFY(passedOver[0].startsWith("minihost: passed over " + file("libqoffscreen.so") + ": "));
    QCOMPARE(passedOver[1], "minihost: passed over " + file("libstray_notinterface.so")
                                + ": its instance is not a TollvanePlugin");
    QVERIFY(passedOver[2].startsWith("minihost: passed over " + file("libstray_otherinterface.so")));
    QVERIFY(passedOver[3].startsWith("minihost: passed over " + file("notes.txt")));
}

// A relative --plugin is taken from the folder minihost was started in.
void TestMinihost::relativePlugin()
{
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
    QTest::newRow("- for standard input") << minihost << QStringList{"--script", "-"};
    QTest::newRow("/dev/stdin") << minihost << QStringList{"--script", "/dev/stdin"};
    QTest::newRow("a process substitution")
        << "bash" << QStringList{"-c", "\"$0\" --script <(cat)", minihost};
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
    QVERIFY2(host.out.startsWith("I2C>[0x3C 0x0A][0x3D rrr]\n"), qPrintable(host.out));
    QVERIFY2(host.out.contains("READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK\nI2C STOP BIT\n"
                               "I2C>[0x3D r]\nI2C START BIT\nWRITE: 0x3D NACK\nREAD: 0xFF NACK\n"),
             qPrintable(host.out));
}

// Standard output goes out line by line, so the demo's lines and the
// plug-in's debug lines read in the order they happened; the offscreen
// platform's warning about size hints is not among them.
void TestMinihost::outputInOrder()
{
    const ProgramRun host = runProgram(MINIHOST_PATH, {"--demo"}, {}, {}, Channels::Merged);
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 0);
    QVERIFY2(!host.out.contains("propagateSizeHints"), qPrintable(host.out));
    int at = 0;
    for (const char *line : {"HMC5843 loaded\n", "Loaded HMC5843 Plugin 1.0 from ",
                             "HMC5843::toggled >> checked: true\n", "Switched on.",
                             "HMC5843:  (", "Reading 1:", "HMC5843:  (", "Reading 2:",
                             "HMC5843::toggled >> checked: false\n", "Switched off.\n",
                             "Demo passed\n", "HMC5843 unloaded\n"}) {
        const int next = host.out.indexOf(line, at);
        QVERIFY2(next >= at, qPrintable(QStringLiteral("\"%1\" out of order in:\n%2").arg(line, host.out)));
        at = next + 1;
    }
}

QTEST_GUILESS_MAIN(TestMinihost)
#include "tst_minihost.moc"
