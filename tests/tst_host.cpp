// The whole road through the minimal host: button, command text, simulated
// bus, console, dataReady(), dialog.

#include "busadapter.h"
#include "hostwindow.h"
#include "pluginharness.h"
#include "pluginloading.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readings_data();
    void readings();
    void registerCheckAfterPowerUp();
    void switchedOffWhileBoxOpen();
    void chipSilent_data();
    void chipSilent();
    void typedCommandBetweenReadings();
    void offAndOnAgain();
    void loaderErrors_data();
    void loaderErrors();
    void demo();

private:
    QStringList read();
    QPushButton *button(const char *name) { return controlDialog()->findChild<QPushButton *>(name); }

    DebugLog *log = nullptr;
    QPluginLoader *loader = nullptr;
    BusAdapter *adapter = nullptr;
    HostWindow *window = nullptr;
};

void TestHost::init()
{
    log = new DebugLog;
    QString error;
    loader = new QPluginLoader;
    TollvanePlugin *plugin = loadTollvanePlugin(*loader, HMC5843_PLUGIN_PATH, &error);
    QVERIFY2(plugin, qPrintable(error));
    adapter = new BusAdapter;
    window = new HostWindow(adapter, plugin);
    window->setFixedSize(640, 480);
    window->show();
    QCOMPARE(window->pluginToggle()->text(), QStringLiteral("HMC5843 Plugin 1.0"));
    window->pluginToggle()->setChecked(true);
    QVERIFY(controlDialog());
}

void TestHost::cleanup()
{
    window->pluginToggle()->setChecked(false);
    delete window;
    delete adapter;
    delete loader->instance();
    delete loader;
    delete log;
}

QStringList TestHost::read()
{
    press(controlDialog(), "btnRead");
    return ::readings(controlDialog());
}

void TestHost::readings_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("z");

    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("one and minus one") << 1 << -1 << 1;
    QTest::newRow("range ends") << 2047 << -2048 << 2047;
    QTest::newRow("mixed signs") << -1000 << 300 << -5;
}

void TestHost::readings()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, z);

    QCOMPARE(window->statusLabel()->text(),
             QStringLiteral("Format: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on"));
    adapter->chip().setField(x, y, z);
    QCOMPARE(read(), (QStringList{QString::number(x), QString::number(y), QString::number(z)}));
}

void TestHost::registerCheckAfterPowerUp()
{
    BoxCloser closer;
    press(controlDialog(), "btnTest");
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].title, QStringLiteral("Test sucessfully realized"));
}

// This host answers within the plug-in's sendText(), so the box opens while
// the dialog's button is still being handled; switching off then deletes the
// dialog under its own feet.
void TestHost::switchedOffWhileBoxOpen()
{
    QPointer<QDialog> dialog = controlDialog();
    BoxCloser closer([this] { window->pluginToggle()->setChecked(false); });
    press(controlDialog(), "btnTest");
    QCOMPARE(closer.boxes.size(), 1);
    QVERIFY(dialog.isNull());
}

enum class Fault { SupplyOff, WrongAddress, PullupOff };
Q_DECLARE_METATYPE(Fault)

void TestHost::chipSilent_data()
{
    QTest::addColumn<Fault>("fault");

    QTest::newRow("supply off") << Fault::SupplyOff;
    QTest::newRow("wrong address") << Fault::WrongAddress;
    QTest::newRow("pull-ups off") << Fault::PullupOff;
}

void TestHost::chipSilent()
{
    QFETCH(Fault, fault);

    adapter->chip().setField(10, 20, 30);
    QCOMPARE(read(), (QStringList{"10", "20", "30"}));

    adapter->chip().setField(-7, -8, -9);
    switch (fault) {
    case Fault::SupplyOff:
        adapter->setSupply(false);
        break;
    case Fault::WrongAddress:
        adapter->chip().setBusAddress(0x1F);
        break;
    case Fault::PullupOff:
        adapter->setPullup(false);
        break;
    }
    BoxCloser closer;
    QCOMPARE(read(), (QStringList{"10", "20", "30"}));
    QVERIFY(closer.boxes.isEmpty());
}

void TestHost::typedCommandBetweenReadings()
{
    adapter->chip().setField(1, 2, 3);
    QCOMPARE(read(), (QStringList{"1", "2", "3"}));

    // The identification registers, read by hand.
    QTest::keyClicks(window->commandLine(), "[0x3C 0x0A][0x3D rrr]");
    QTest::keyClick(window->commandLine(), Qt::Key_Return);
    QVERIFY(window->console()->toPlainText().endsWith(
        "READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK\nI2C STOP BIT"));
    QVERIFY(window->commandLine()->text().isEmpty());

    adapter->chip().setField(4, 5, 6);
    QCOMPARE(read(), (QStringList{"4", "5", "6"}));
}

void TestHost::offAndOnAgain()
{
    QPointer<QDialog> first = controlDialog();
    window->pluginToggle()->setChecked(false);
    QVERIFY(first.isNull());
    QVERIFY(!controlDialog());

    window->pluginToggle()->setChecked(true);
    QVERIFY(button("btnTest")->isEnabled());
    adapter->chip().setField(-1, 0, 1);
    QCOMPARE(read(), (QStringList{"-1", "0", "1"}));
}

void TestHost::loaderErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    static QTemporaryDir dir;
    const QString text = dir.filePath("notes.so");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
    file.close();

    QTest::newRow("missing file") << dir.filePath("missing.so") << "no such file";
    QTest::newRow("not a plug-in") << text << "not a plug-in";
    QTest::newRow("another interface") << STRAY_OTHER_PATH
                                       << "a plug-in for another interface (org.example.Other/1.0)";
    QTest::newRow("not the interface") << STRAY_NOTINTERFACE_PATH << "is not a TollvanePlugin";
}

void TestHost::loaderErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    QPluginLoader other;
    QString error;
    QCOMPARE(loadTollvanePlugin(other, path, &error), nullptr);
    QVERIFY2(error.startsWith(path + ": ") && error.contains(reason), qPrintable(error));
    QVERIFY(!error.contains('\n'));

    QProcess host;
    host.start(MINIHOST_PATH, {"--library", path});
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 1);
    QVERIFY(host.readAllStandardError().contains(("minihost: " + error).toLocal8Bit()));
}

void TestHost::demo()
{
    QProcess host;
    host.start(MINIHOST_PATH, {"--demo", "--field", "100,-200,300"});
    QVERIFY(host.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
    QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains("Test: Test sucessfully realized: The HMC5843's self-test"), qPrintable(out));
    QCOMPARE(out.count("X=   100 Y=  -200 Z=   300    simulated field X=   100 Y=  -200 Z=   300"), 3);
    QVERIFY(out.endsWith("Demo passed\n"));
}

QTEST_MAIN(TestHost)
#include "tst_host.moc"
