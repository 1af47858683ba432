// The plug-in as a host sees it: loaded by path, cast by interface, driven
// through the interface and the dialog's own buttons.

#include "pluginharness.h"

#include <QJsonObject>
#include <QLibrary>
#include <QMetaMethod>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// A command as recordRequests() logs it.
static QString sent(const char *command)
{
    return QStringLiteral("sendText(%1)").arg(QLatin1String(command));
}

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
    void metaObjects();
    void casts_data();
    void casts();
    void metacall_data();
    void metacall();
    void metacallOtherCalls();
    void interfaceMetaObject();

private:
    DebugLog *log = nullptr;
    QPointer<TollvanePlugin> plugin;
    QStringList requests;
    QObject *recorder = nullptr;
};

void TestPlugin::init()
{
    log = new DebugLog;
    plugin = loadPlugin();
    QVERIFY(plugin);
    DebugLog::lines().clear();
    recorder = new QObject;
    requests.clear();
    recordRequests(plugin, &requests, recorder);
}

void TestPlugin::cleanup()
{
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
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("pattern=QT_PLUGIN_VERIFICATION_DATA"));
    QCOMPARE(lines[1], QStringLiteral("version=" QT_VERSION_STR));
    QVERIFY(lines[2] == "debug=false" || lines[2] == "debug=true");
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

    QCOMPARE(instance(), static_cast<QObject *>(plugin.data()));
    delete plugin;
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843 unloaded"});

    DebugLog::lines().clear();
    QPointer<QObject> first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first.data());
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843 loaded"});
    QCOMPARE(loadPlugin(), qobject_cast<TollvanePlugin *>(first.data()));
    plugin = loadPlugin();
}

void TestPlugin::switchOn()
{
    // What the host can see at the moment each set-up request arrives.
    QStringList seen;
    connect(plugin, &TollvanePlugin::setFormat, recorder, [&] {
        QDialog *dialog = controlDialog();
        seen << (dialog ? (dialog->isVisible() ? "visible" : "hidden") : "none");
        // The dialog is already connected: its Read reaches the plug-in.
        if (dialog)
            QMetaObject::invokeMethod(dialog, "read");
    });

    plugin->toggled(true);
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

    auto *handlers = new QObject(recorder);
    connect(plugin, &TollvanePlugin::setSupply, handlers, [&] {
        if (host == InSetUp::SwitchOffInSupply) {
            plugin->toggled(false);
        } else if (host == InSetUp::EventLoopInSupply) {
            QEventLoop adapterAnswers;
            QTimer::singleShot(0, &adapterAnswers, [&] {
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
    QCOMPARE(requests, (QStringList{"setFormat(0)", "setMode(4)", "setSupply(true)", "setPullup(true)"}));
    QVERIFY(controlDialogs().isEmpty());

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
    QCOMPARE(DebugLog::lines(), (QStringList{"HMC5843 unloaded", "dialog destroyed"}));
}

void TestPlugin::quitWhileOn()
{
    QProcess host;
    host.start(QStringLiteral(QUITHOST_PATH), QStringList());
    QVERIFY(host.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(host.readAllStandardError());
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
    QFETCH(QStringList, sent);

    plugin->toggled(true);
    requests.clear();
    QDialog *dialog = controlDialog();
    auto *btnRead = dialog->findChild<QPushButton *>("btnRead");
    auto *btnTest = dialog->findChild<QPushButton *>("btnTest");
    QVERIFY(btnRead && btnTest);
    QVERIFY(btnTest->isEnabled());

    for (QChar press : presses)
        QTest::mouseClick(press == 'R' ? btnRead : btnTest, Qt::LeftButton);

    QCOMPARE(requests, sent);
    QVERIFY(btnRead->isEnabled());
    QVERIFY(!btnTest->isEnabled());

    // Only a new dialog, at the next switch-on, offers the test again.
    plugin->toggled(false);
    plugin->toggled(true);
    QVERIFY(controlDialog()->findChild<QPushButton *>("btnTest")->isEnabled());
}

void TestPlugin::commandsWhileOff()
{
    QVERIFY(QMetaObject::invokeMethod(plugin, "read"));
    QVERIFY(QMetaObject::invokeMethod(plugin, "test"));
    QCOMPARE(requests, (QStringList{sent(readCommand),
                                    sent(testCommand)}));
}

static QStringList ownMethods(const QMetaObject *meta)
{
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const char *kind = m.methodType() == QMetaMethod::Signal ? "signal" : "slot";
        methods << QString("%1 %2 %3 %4")
                       .arg(kind, m.typeName(), m.methodSignature(), m.parameterNames().join(','));
    }
    return methods;
}

void TestPlugin::metaObjects()
{
    const QMetaObject *meta = plugin->metaObject();
    QCOMPARE(meta->className(), "HMC5843");
    QCOMPARE(meta->superClass()->className(), "TollvanePlugin");
    QCOMPARE(meta->superClass()->superClass(), &QObject::staticMetaObject);

    QCOMPARE(ownMethods(meta->superClass()),
             (QStringList{"signal void sendText(QString) ", "signal void setFormat(int) ",
                          "signal void setMode(int) ", "signal void setSupply(bool) ",
                          "signal void setPullup(bool) ", "slot void toggled(bool) checked",
                          "slot void dataReady() "}));
    QCOMPARE(ownMethods(meta), (QStringList{"slot void toggled(bool) checked",
                                            "slot void dataReady() ", "slot void read() ",
                                            "slot void test() "}));
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        QCOMPARE(meta->method(i).access(), QMetaMethod::Public);

    for (const QMetaObject *m : {meta, meta->superClass()}) {
        QCOMPARE(m->propertyCount(), QObject::staticMetaObject.propertyCount());
        QCOMPARE(m->classInfoCount(), 0);
        QCOMPARE(m->enumeratorCount(), 0);
        QCOMPARE(m->constructorCount(), 0);
    }
}

void TestPlugin::casts_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("answered");

    QTest::newRow("null") << QByteArray() << false;
    QTest::newRow("class") << QByteArray("HMC5843") << true;
    QTest::newRow("identifier") << QByteArray(TollvanePlugin_iid) << true;
    QTest::newRow("interface class") << QByteArray("TollvanePlugin") << true;
    QTest::newRow("QObject") << QByteArray("QObject") << true;
    QTest::newRow("other case") << QByteArray("hmc5843") << false;
    QTest::newRow("identifier's prefix") << QByteArray(TollvanePlugin_iid).chopped(4) << false;
    QTest::newRow("unknown") << QByteArray("QWidget") << false;
}

void TestPlugin::casts()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, answered);

    QObject *object = plugin;
    void *cast = object->qt_metacast(name.isNull() ? nullptr : name.constData());
    // Every answer is the object itself: the interface is its first and only base.
    QCOMPARE(cast, answered ? static_cast<void *>(plugin.data()) : nullptr);
}

void TestPlugin::metacall_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QString>("logged");

    // Indexes count from the interface's first method; the plug-in's own four
    // follow its seven.
    QTest::newRow("sendText") << 0 << QVariant("[0x3D r]") << QStringList{"sendText([0x3D r])"} << "";
    QTest::newRow("setFormat") << 1 << QVariant(3) << QStringList{"setFormat(3)"} << "";
    QTest::newRow("setMode") << 2 << QVariant(7) << QStringList{"setMode(7)"} << "";
    QTest::newRow("setSupply") << 3 << QVariant(false) << QStringList{"setSupply(false)"} << "";
    QTest::newRow("setPullup") << 4 << QVariant(true) << QStringList{"setPullup(true)"} << "";
    QTest::newRow("toggled") << 5 << QVariant(false) << QStringList()
                             << "HMC5843::toggled >> checked: false";
    QTest::newRow("dataReady") << 6 << QVariant() << QStringList() << "";
    QTest::newRow("own toggled") << 7 << QVariant(false) << QStringList()
                                 << "HMC5843::toggled >> checked: false";
    QTest::newRow("own read") << 9 << QVariant()
                              << QStringList{sent(readCommand)} << "";
    QTest::newRow("own test") << 10 << QVariant()
                              << QStringList{sent(testCommand)} << "";
    QTest::newRow("past the end") << 11 << QVariant() << QStringList() << "";
}

void TestPlugin::metacall()
{
    QFETCH(int, index);
    QFETCH(QVariant, argument);
    QFETCH(QStringList, requested);
    QFETCH(QString, logged);

    void *args[] = {nullptr, argument.isValid() ? argument.data() : nullptr};
    const int first = QObject::staticMetaObject.methodCount();
    const int result = plugin->qt_metacall(QMetaObject::InvokeMetaMethod, first + index, args);

    // The interface's methods come back below zero, the plug-in's own less 11.
    QCOMPARE(result, index < 7 ? index - 7 : index - 11);
    QCOMPARE(requests, requested);
    QCOMPARE(DebugLog::lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
}

// Other calls, such as property access, are the base class's business.
void TestPlugin::metacallOtherCalls()
{
    QString objectName;
    void *readArgs[] = {&objectName};
    plugin->setObjectName("hmc");
    QCOMPARE(plugin->qt_metacall(QMetaObject::ReadProperty, 0, readArgs),
             plugin->QObject::qt_metacall(QMetaObject::ReadProperty, 0, readArgs));
    QCOMPARE(objectName, QStringLiteral("hmc"));
}

// The interface class, as the host compiles it from the header, neither
// answers the identifier nor dispatches a derived class's methods: only the
// plug-in's class declares and implements the interface.
void TestPlugin::interfaceMetaObject()
{
    TollvanePlugin *object = plugin;
    QCOMPARE(object->TollvanePlugin::qt_metacast(TollvanePlugin_iid), nullptr);
    QCOMPARE(object->TollvanePlugin::qt_metacast("TollvanePlugin"), static_cast<void *>(object));
    QCOMPARE(object->TollvanePlugin::qt_metacast(nullptr), nullptr);

    // Index 9 is the plug-in's read(); the interface hands it on as 2.
    void *args[] = {nullptr};
    const int first = QObject::staticMetaObject.methodCount();
    QCOMPARE(object->TollvanePlugin::qt_metacall(QMetaObject::InvokeMetaMethod, first + 9, args), 2);
    QVERIFY(requests.isEmpty());
}

QTEST_MAIN(TestPlugin)
#include "tst_plugin.moc"
