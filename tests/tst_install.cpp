// The installed tree and the Debian package: what goes where, and that the
// minihost in them finds the plug-in in its own plug-in folder, wherever the
// tree is put.

#include "programrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void install();
    void package();

private:
    // The files under root, relative to it, sorted.
    static QStringList filesUnder(const QString &root);
    // Runs a tool and says whether it exited 0; its output goes to *output,
    // or, when it failed, to the test's log.
    static bool run(const QStringList &command, QString *output = nullptr);
    // The installed demo under prefix finds the plug-in by itself.
    static void demoPasses(const QString &prefix);

    // What the install holds, relative to the prefix.
    QStringList m_files;
};

void TestInstall::initTestCase()
{
    if (QDir::isAbsolutePath(PLUGIN_INSTALL_DIR))
        QSKIP("the plug-in folder is set to an absolute path; the tree is not relocatable");
    m_files = QStringList{INSTALL_BINDIR "/minihost",
                          PLUGIN_INSTALL_DIR "/libhmc5843.so",
                          INSTALL_INCLUDEDIR "/tollvane/tollvaneplugin.h",
                          INSTALL_DOCDIR "/README.md",
                          INSTALL_DOCDIR "/docs/minihost.png",
                          INSTALL_DOCDIR "/copyright",
                          INSTALL_DOCDIR "/changelog.Debian.gz",
                          INSTALL_MANDIR "/man1/minihost.1.gz"};
    m_files.sort();
}

QStringList TestInstall::filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

bool TestInstall::run(const QStringList &command, QString *output)
{
    const ProgramRun tool = runProgram(command.first(), command.mid(1), {}, {}, Channels::Merged);
    const bool done = tool.finished && tool.exitCode == 0;
    if (!done)
        qWarning("%s:\n%s", qPrintable(command.join(' ')), qPrintable(tool.out));
    if (output)
        *output = tool.out;
    return done;
}

void TestInstall::demoPasses(const QString &prefix)
{
    const ProgramRun host = runProgram(prefix + "/" INSTALL_BINDIR "/minihost", {"--demo"});
    QVERIFY(host.finished);
    QVERIFY2(host.exitCode == 0, qPrintable(host.out + host.err));
    const QString plugin = QFileInfo(prefix + "/" PLUGIN_INSTALL_DIR "/libhmc5843.so").canonicalFilePath();
    QVERIFY2(host.out.startsWith("Loaded HMC5843 Plugin 1.0 from " + plugin + "\n"), qPrintable(host.out));
    QVERIFY(host.out.endsWith("Demo passed\n"));
}

// cmake --install into a scratch DESTDIR, then the tree moved elsewhere:
// nothing in it names where it was installed.
void TestInstall::install()
{
    QTemporaryDir destination;
    QVERIFY(run({"env", "DESTDIR=" + destination.path(), CMAKE_COMMAND, "--install", BUILD_DIR,
                 "--prefix", "/usr"}));
    QCOMPARE(filesUnder(destination.filePath("usr")), m_files);
    QCOMPARE(filesUnder(destination.path()).size(), m_files.size());
    QVERIFY(QFileInfo(destination.filePath("usr/" INSTALL_BINDIR "/minihost")).isExecutable());

    QVERIFY(QDir(destination.path()).rename("usr", "moved"));
    demoPasses(destination.filePath("moved"));
}

// The package holds the same files under /usr, names the Qt libraries it
// needs, and its minihost works unpacked anywhere.
void TestInstall::package()
{
    QTemporaryDir output;
    QVERIFY(run({CPACK_COMMAND, "--config", BUILD_DIR "/CPackConfig.cmake", "-B", output.path()}));
    const QStringList debs = QDir(output.path()).entryList({"*.deb"});
    QCOMPARE(debs.size(), 1);
    const QString deb = output.filePath(debs[0]);
    QVERIFY2(debs[0].startsWith(QT_VERSION_MAJOR == 5 ? "hmc5843_1.0-1_" : "hmc5843-qt6_1.0-1_"),
             qPrintable(debs[0]));

    QString fields;
    QVERIFY(run({"dpkg-deb", "--field", deb, "Depends", "Conflicts"}, &fields));
    const QString widgets = QT_VERSION_MAJOR == 5 ? "libqt5widgets5" : "libqt6widgets6";
    QVERIFY2(fields.contains(widgets) && fields.contains("libc6"), qPrintable(fields));
    QVERIFY2(fields.contains(QT_VERSION_MAJOR == 5 ? "Conflicts: hmc5843-qt6" : "Conflicts: hmc5843\n"),
             qPrintable(fields));

    QTemporaryDir unpacked;
    QVERIFY(run({"dpkg-deb", "-x", deb, unpacked.path()}));
    QCOMPARE(filesUnder(unpacked.path()), QStringList(m_files).replaceInStrings(QRegularExpression("^"), "usr/"));
    demoPasses(unpacked.filePath("usr"));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
