// The plug-in as a host sees it: loaded by path, cast by interface, driven
// through the interface and the dialog's own buttons.

#include "pluginharness.h"
#include "programrun.h"

#include <QJsonObject>
#include <QLibrary>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Loads the plug-in afresh for a test, switches it on and off through toggled(), and compares the
// requests it emits and the lines it logs with the expected ones, in order. init() hooks a
// recorder to the plug-in's signals, and requests and DebugLog::lines() then fill up as a test
// drives the plug-in. Both are shared state that keeps growing, so a test clears them just before
// the step it measures. cleanup() undoes the set-up and checks that no dialog outlives the
// plug-in.
class TestPlugin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identity();
    void verificationRecord();
    void singleInstance();
    void switchOn();
    void switchOff();
    void switchOnTwice();
    void dialogGoneInSetUp_data();
    void dialogGoneInSetUp();
    void destroyWhileOn();
    void quitWhileOn();
    void buttons_data();
    void buttons();
    void commandsWhileOff();

private:
    DebugLog *log = nullptr;
    // Guarded, since some tests delete the plug-in themselves: the pointer is then null, and the
    // delete in cleanup() does nothing.
    QPointer<TollvanePlugin> plugin;
    QStringList requests;
    QObject *recorder = nullptr;
};

void TestPlugin::init()
{
    log = new DebugLog;
    plugin = loadPlugin();
    QVERIFY(plugin);
    // Loading logs a line of its own; dropped here so that tests see only what they cause.
    DebugLog::lines().clear();
    recorder = new QObject;
    requests.clear();
    recordRequests(plugin, &requests, recorder);
}

void TestPlugin::cleanup()
{
    // The recorder goes first, and its connections with it: handlers may hold references to locals
    // of a test function that has already returned. The log goes last, after the plug-in's unload
    // message.
    delete recorder;
    delete plugin;
    delete log;
    QCOMPARE(controlDialogs().size(), 0);
}

void TestPlugin::identity()
{
    QCOMPARE(plugin->name(), QStringLiteral("HMC5843 Plugin"));
    QCOMPARE(plugin->version(), QStringLiteral("1.0"));
    QCOMPARE(plugin->api(), 2);

    QPluginLoader loader(QStringLiteral(HMC5843_PLUGIN_PATH));
    QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral(TollvanePlugin_iid));
    QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("HMC5843"));
    // What a host lists before it loads anything has to be what it gets.
    const QJsonObject own = loader.metaData().value("MetaData").toObject();
    QCOMPARE(own.value("name").toString(), plugin->name());
    QCOMPARE(own.value("version").toString(), plugin->version());
    // A missing or non-numeric api reads as -1, which cannot pass for the 2 checked above.
    QCOMPARE(own.value("api").toInt(-1), plugin->api());
    QVERIFY(!own.value("description").toString().isEmpty());
}

void TestPlugin::verificationRecord()
{
    QLibrary library(QStringLiteral(HMC5843_PLUGIN_PATH));
    using Record = const char *(*)();
    auto record = reinterpret_cast<Record>(library.resolve("qt_plugin_query_verification_data"));
    QVERIFY(record);
    const QStringList lines = QString::fromLatin1(record()).split('\n');
    // Three separators make four lines; a newline at the end would add an empty fifth.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("pattern=QT_PLUGIN_VERIFICATION_DATA"));
    QCOMPARE(lines[1], QStringLiteral("version=" QT_VERSION_STR));
    QVERIFY(lines[2] == "debug=false" || lines[2] == "debug=true");
    // The build key has to agree with the debug line: after debug=false only a key with "release"
    // in that place matches.
    const QString mode = lines[2] == "debug=true" ? "debug" : "release";
    QVERIFY2(QRegularExpression("^buildkey=\\S+ \\S+ " + mode + " full-config$")
                 .match(lines[3]).hasMatch(),
             qPrintable(lines[3]));
}

void TestPlugin::singleInstance()
{
    QLibrary library(QStringLiteral(HMC5843_PLUGIN_PATH));
    using Instance = QObject *(*)();
    auto instance = reinterpret_cast<Instance>(library.resolve("qt_plugin_instance"));
    QVERIFY(instance);

    // The loader and the raw entry point reach the same library, so both must give the same
    // object.
    QCOMPARE(instance(), static_cast<QObject *>(plugin.data()));
    delete plugin;
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843 unloaded"});

    DebugLog::lines().clear();
    QPointer<QObject> first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first.data());
    // Two calls of instance(), one line: the second call made nothing new.
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843 loaded"});
    QCOMPARE(loadPlugin(), qobject_cast<TollvanePlugin *>(first.data()));
    // The member went null with the delete above; it is set again so that cleanup() deletes the
    // new instance.
    plugin = loadPlugin();
}

void TestPlugin::switchOn()
{
    // What the host can see at the moment each set-up request arrives.
    QStringList seen;
    // Connected after init()'s recorder, so setFormat(0) is already in requests when this runs.
    connect(plugin, &TollvanePlugin::setFormat, recorder, [&] {
        QDialog *dialog = controlDialog();
        seen << (dialog ? (dialog->isVisible() ? "visible" : "hidden") : "none");
        // The dialog is already connected: its Read reaches the plug-in.
        if (dialog)
            QMetaObject::invokeMethod(dialog, "read");
    });

    plugin->toggled(true);
    // The read comes second because it is sent from inside the setFormat handler, before toggled()
    // goes on to setMode.
    QCOMPARE(requests, (QStringList{"setFormat(0)", sent(readCommand),
                                    "setMode(4)", "setSupply(true)", "setPullup(true)"}));
    QCOMPARE(seen, QStringList{"hidden"});
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843::toggled >> checked: true"});

    QDialog *dialog = controlDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QCOMPARE(dialog->parentWidget(), nullptr);
}

void TestPlugin::switchOff()
{
    plugin->toggled(false);
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843::toggled >> checked: false"});
    QVERIFY(requests.isEmpty());

    plugin->toggled(true);
    QPointer<QDialog> dialog = controlDialog();
    QVERIFY(dialog);
    requests.clear();
    DebugLog::lines().clear();

    plugin->toggled(false);
    // No event loop has run since the call, so a deletion merely put off until later would fail
    // here.
    QVERIFY(dialog.isNull());
    QVERIFY(requests.isEmpty());
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843::toggled >> checked: false"});
}

void TestPlugin::switchOnTwice()
{
    plugin->toggled(true);
    QPointer<QDialog> first = controlDialog();
    QVERIFY(first);

    plugin->toggled(true);
    // A second switch-on replaces the open dialog and does not reuse it.
    QVERIFY(first.isNull());
    QPointer<QDialog> second = controlDialog();
    QVERIFY(second);
    QVERIFY(second->isVisible());

    plugin->toggled(false);
    QVERIFY(second.isNull());
}

// What a host may do while it carries out a set-up request.
enum class InSetUp { SwitchOffInSupply, EventLoopInSupply, DeleteDialogInPullup };
Q_DECLARE_METATYPE(InSetUp)

void TestPlugin::dialogGoneInSetUp_data()
{
    QTest::addColumn<InSetUp>("host");

    QTest::newRow("switched off in setSupply") << InSetUp::SwitchOffInSupply;
    QTest::newRow("switched off while setSupply waits") << InSetUp::EventLoopInSupply;
    QTest::newRow("dialog deleted in setPullup") << InSetUp::DeleteDialogInPullup;
}

// A host may wait for its adapter in a set-up handler, and the user may
// switch the plug-in off meanwhile.
void TestPlugin::dialogGoneInSetUp()
{
    QFETCH(InSetUp, host);

    // A child of the recorder, so that cleanup() still removes the handlers if a check fails
    // before the delete below.
    auto *handlers = new QObject(recorder);
    connect(plugin, &TollvanePlugin::setSupply, handlers, [&] {
        if (host == InSetUp::SwitchOffInSupply) {
            plugin->toggled(false);
        } else if (host == InSetUp::EventLoopInSupply) {
            QEventLoop adapterAnswers;
            QTimer::singleShot(0, &adapterAnswers, [&] {
                // Runs while toggled(true) is still on the stack, waiting in the nested loop.
                plugin->toggled(false);
                adapterAnswers.quit();
            });
            adapterAnswers.exec();
        }
    });
    connect(plugin, &TollvanePlugin::setPullup, handlers, [&] {
        if (host == InSetUp::DeleteDialogInPullup)
            delete controlDialog();
    });

    plugin->toggled(true);
    // Losing the dialog does not cut the set-up short: setPullup(true) is sent even when
    // setSupply's handler switched off.
    QCOMPARE(requests, (QStringList{"setFormat(0)", "setMode(4)", "setSupply(true)", "setPullup(true)"}));
    QVERIFY(controlDialogs().isEmpty());

    // Without the handlers the next switch-on runs undisturbed, and shows that the interrupted one
    // left the plug-in usable.
    delete handlers;
    plugin->toggled(true);
    QVERIFY(controlDialog() && controlDialog()->isVisible());
    plugin->toggled(false);
}

void TestPlugin::destroyWhileOn()
{
    plugin->toggled(true);
    QPointer<QDialog> dialog = controlDialog();
    QVERIFY(dialog);
    connect(dialog, &QObject::destroyed, [] { DebugLog::lines().append("dialog destroyed"); });
    DebugLog::lines().clear();

    delete plugin;
    QVERIFY(dialog.isNull());
    // The order counts: the unload message is logged before the dialog is destroyed.
    QCOMPARE(DebugLog::lines(), (QStringList{"HMC5843 unloaded", "dialog destroyed"}));
}

void TestPlugin::quitWhileOn()
{
    // A separate process, since the application that runs the tests cannot quit in the middle of
    // them.
    ChildProcess host;
    host.start(QStringLiteral(QUITHOST_PATH), QStringList());
    QVERIFY(host.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(host.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains("HMC5843::toggled >> checked: true"), qPrintable(output));
    QVERIFY2(output.contains("HMC5843 unloaded"), qPrintable(output));
}

void TestPlugin::buttons_data()
{
    QTest::addColumn<QString>("presses");
    QTest::addColumn<QStringList>("sent");

    const QString read = sent(readCommand);
    const QString test = sent(testCommand);
    QTest::newRow("read") << "R" << QStringList{read};
    QTest::newRow("test") << "T" << QStringList{test};
    QTest::newRow("read thrice") << "RRR" << QStringList{read, read, read};
    QTest::newRow("test, then read") << "TR" << QStringList{test, read};
    QTest::newRow("read, then test refused") << "RT" << QStringList{read};
    QTest::newRow("test twice refused") << "TT" << QStringList{test};
}

void TestPlugin::buttons()
{
    QFETCH(QString, presses);
    // Hides the helper sent() that buttons_data() calls.
    QFETCH(QStringList, sent);

    plugin->toggled(true);
    // Drops the set-up requests, leaving only what the buttons send.
    requests.clear();
    QDialog *dialog = controlDialog();
    auto *btnRead = dialog->findChild<QPushButton *>("btnRead");
    auto *btnTest = dialog->findChild<QPushButton *>("btnTest");
    QVERIFY(btnRead && btnTest);
    QVERIFY(btnTest->isEnabled());

    // A click on a disabled button sends nothing: "RT" gives one read, as the read has already
    // disabled the test button.
    for (QChar press : presses)
        QTest::mouseClick(press == 'R' ? btnRead : btnTest, Qt::LeftButton);

    QCOMPARE(requests, sent);
    QVERIFY(btnRead->isEnabled());
    // Holds for the rows without a T as well: a read alone uses up the test.
    QVERIFY(!btnTest->isEnabled());

    // Only a new dialog, at the next switch-on, offers the test again.
    plugin->toggled(false);
    plugin->toggled(true);
    QVERIFY(controlDialog()->findChild<QPushButton *>("btnTest")->isEnabled());
}

void TestPlugin::commandsWhileOff()
{
    // Called by name, as the dialog test does; the result is false if there is no such method to
    // call.
    QVERIFY(QMetaObject::invokeMethod(plugin, "read"));
    QVERIFY(QMetaObject::invokeMethod(plugin, "test"));
    // Both commands go out with no dialog open and no set-up requests before them.
    QCOMPARE(requests, (QStringList{sent(readCommand),
                                    sent(testCommand)}));
}

QTEST_MAIN(TestPlugin)
#include "tst_plugin.moc"
