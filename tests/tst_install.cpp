// The installed tree and the Debian packages: what goes where, which package
// holds what, and that the minihost in them finds the plug-in in its own
// plug-in folder, wherever the tree is put.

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
    void package_data();
    void package();
    void unpackedDemo();
    void packageBuildNeedsNoQtTest();

private:
    // The files under root, relative to it, sorted.
    static QStringList filesUnder(const QString &root);
    // Runs a tool and says whether it exited 0; its output goes to *output,
    // or, when it failed, to the test's log.
    static bool run(const QStringList &command, QString *output = nullptr);
    // The installed demo under prefix finds the plug-in by itself.
    static void demoPasses(const QString &prefix);
    // One field of a package's control file.
    static QString field(const QString &deb, const char *name);

    // What each package installs, relative to the prefix.
    QStringList m_runtimeFiles;
    QStringList m_devFiles;
    // The packages cpack made of this build.
    QTemporaryDir m_packages;
    QString m_runtimeDeb;
    QString m_devDeb;
};

void TestInstall::initTestCase()
{
    if (QDir::isAbsolutePath(PLUGIN_INSTALL_DIR))
        QSKIP("the plug-in folder is set to an absolute path; the tree is not relocatable");
    m_runtimeFiles = QStringList{INSTALL_BINDIR "/minihost",
                                 INSTALL_BINDIR "/simadapter",
                                 PLUGIN_INSTALL_DIR "/libhmc5843.so",
                                 INSTALL_DOCDIR "/README.md",
                                 INSTALL_DOCDIR "/docs/development.md",
                                 INSTALL_DOCDIR "/docs/hosting.md",
                                 INSTALL_DOCDIR "/docs/installing.md",
                                 INSTALL_DOCDIR "/docs/line.md",
                                 INSTALL_DOCDIR "/docs/minihost.md",
                                 INSTALL_DOCDIR "/docs/performance.md",
                                 INSTALL_DOCDIR "/docs/reliability.md",
                                 INSTALL_DOCDIR "/docs/simadapter.md",
                                 INSTALL_DOCDIR "/docs/minihost.png",
                                 INSTALL_DOCDIR "/docs/minihost-line.png",
                                 INSTALL_DOCDIR "/docs/rooms.svg",
                                 INSTALL_DOCDIR "/copyright",
                                 INSTALL_DOCDIR "/examples/simadapter.json",
                                 INSTALL_DOCDIR "/changelog.Debian.gz",
                                 INSTALL_MANDIR "/man1/minihost.1.gz",
                                 INSTALL_MANDIR "/man1/simadapter.1.gz"};
    m_runtimeFiles.sort();
    m_devFiles = QStringList{INSTALL_INCLUDEDIR "/tollvane/tollvaneplugin.h",
                             DEV_DOCDIR "/copyright",
                             DEV_DOCDIR "/changelog.Debian.gz"};
    m_devFiles.sort();

    QVERIFY(run({CPACK_COMMAND, "--config", BUILD_DIR "/CPackConfig.cmake", "-B", m_packages.path()}));
    const QStringList debs = QDir(m_packages.path()).entryList({"*.deb"});
    QCOMPARE(debs.size(), 2);
    for (const QString &deb : debs)
        (field(m_packages.filePath(deb), "Package").endsWith("-dev") ? m_devDeb : m_runtimeDeb) = deb;
    QVERIFY2(!m_runtimeDeb.isEmpty() && !m_devDeb.isEmpty(), qPrintable(debs.join(' ')));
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

QString TestInstall::field(const QString &deb, const char *name)
{
    QString value;
    run({"dpkg-deb", "--field", deb, name}, &value);
    return value.trimmed();
}

// cmake --install into a scratch DESTDIR, then the tree moved elsewhere:
// nothing in it names where it was installed.
void TestInstall::install()
{
    QTemporaryDir destination;
    QVERIFY(run({"env", "DESTDIR=" + destination.path(), CMAKE_COMMAND, "--install", BUILD_DIR,
                 "--prefix", "/usr"}));
    QStringList files = m_runtimeFiles + m_devFiles;
    files.sort();
    QCOMPARE(filesUnder(destination.filePath("usr")), files);
    QCOMPARE(filesUnder(destination.path()).size(), files.size());
    QVERIFY(QFileInfo(destination.filePath("usr/" INSTALL_BINDIR "/minihost")).isExecutable());

    QVERIFY(QDir(destination.path()).rename("usr", "moved"));
    demoPasses(destination.filePath("moved"));
}

// Each package holds its files under /usr, names what it needs, and
// conflicts with its namesake for the other Qt generation, which puts the
// same files in the same places. minihost drives a serial line through Qt's
// SerialPort; Qt Test is for the tests alone, and no package needs it. The
// header is the same on every architecture; it needs Qt's own headers.
void TestInstall::package_data()
{
    QTest::addColumn<bool>("dev");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("depends");
    QTest::addColumn<QString>("conflicts");

    const bool qt5 = QT_VERSION_MAJOR == 5;
    QTest::newRow("runtime") << false << (qt5 ? "hmc5843_1.0-1_" : "hmc5843-qt6_1.0-1_")
                             << QStringList{qt5 ? "libqt5widgets5" : "libqt6widgets6",
                                            qt5 ? "libqt5serialport5" : "libqt6serialport6", "libc6"}
                             << (qt5 ? "hmc5843-qt6" : "hmc5843");
    QTest::newRow("dev") << true << (qt5 ? "hmc5843-dev_1.0-1_all.deb" : "hmc5843-qt6-dev_1.0-1_all.deb")
                         << QStringList{qt5 ? "qtbase5-dev" : "qt6-base-dev"}
                         << (qt5 ? "hmc5843-qt6-dev" : "hmc5843-dev");
}

void TestInstall::package()
{
    QFETCH(bool, dev);
    QFETCH(QString, fileName);
    QFETCH(QStringList, depends);
    QFETCH(QString, conflicts);

    const QString name = dev ? m_devDeb : m_runtimeDeb;
    QVERIFY2(name.startsWith(fileName), qPrintable(name));
    const QString deb = m_packages.filePath(name);
    const QString dependencies = field(deb, "Depends");
    for (const QString &package : depends)
        QVERIFY2(dependencies.contains(QRegularExpression("(^|, )" + package + "( |,|$)")), qPrintable(dependencies));
    QVERIFY2(!dependencies.contains(QRegularExpression("libqt\\d+test")), qPrintable(dependencies));
    QCOMPARE(field(deb, "Conflicts"), conflicts);

    QTemporaryDir unpacked;
    QVERIFY(run({"dpkg-deb", "-x", deb, unpacked.path()}));
    QCOMPARE(filesUnder(unpacked.path()),
             QStringList(dev ? m_devFiles : m_runtimeFiles).replaceInStrings(QRegularExpression("^"), "usr/"));
}

// The plug-in's package alone is enough for its minihost, unpacked anywhere.
void TestInstall::unpackedDemo()
{
    QTemporaryDir unpacked;
    QVERIFY(run({"dpkg-deb", "-x", m_packages.filePath(m_runtimeDeb), unpacked.path()}));
    demoPasses(unpacked.filePath("usr"));
}

// scripts/package configures without the tests, on a machine that may lack
// Qt Test: nothing it builds may look for Qt Test or build the test support.
void TestInstall::packageBuildNeedsNoQtTest()
{
    QTemporaryDir build;
    const QString noQtTest = QStringLiteral("-DCMAKE_DISABLE_FIND_PACKAGE_Qt%1Test=ON").arg(QT_VERSION_MAJOR);
    QVERIFY(run({CMAKE_COMMAND, "-S", SOURCE_DIR, "-B", build.path(), "-DBUILD_TESTING=OFF", noQtTest,
                 QT_VERSION_MAJOR == 6 ? "-DHMC5843_QT6=ON" : "-DHMC5843_QT6=OFF"}));
    QVERIFY(!QDir(build.filePath("testsupport")).exists());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
