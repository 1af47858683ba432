// The plug-in's binary interface as a host's toolkit reaches it: the
// meta-objects moc generates, the casts by name and by interface
// identifier, and the dispatch of invocations by method index.

#include "pluginharness.h"

#include <QMetaMethod>
#include <QPointer>
#include <QtTest>

// Calls qt_metacast() and qt_metacall() directly and reads the meta-objects, so a change in class
// names, method order, signatures or return values fails here. For each test init() takes a
// plug-in object from the loader, catches debug lines in log and has the plug-in's signals written
// as text into requests; cleanup() ends all three. The plug-in is never switched on beforehand.
// metaObjects() pins the method order that the bare index numbers in metacall_data() and
// interfaceMetaObject() rest on.
class TestBinaryInterface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void metaObjects();
    void casts_data();
    void casts();
    void metacall_data();
    void metacall();
    void metacallOtherCalls();
    void interfaceMetaObject();

private:
    std::unique_ptr<DebugLog> log;
    // Turns null when the object is deleted, so cleanup() may delete it even where loading failed.
    QPointer<TollvanePlugin> plugin;
    QStringList requests;
    // Context object of the recording connections: they last as long as it does, and they write
    // into requests.
    std::unique_ptr<QObject> recorder;
};

void TestBinaryInterface::init()
{
    // The handler goes in before the plug-in is loaded, so debug lines from loading are caught,
    // then cleared below, and a test sees only its own.
    log.reset(new DebugLog);
    plugin = loadPlugin();
    QVERIFY(plugin);
    DebugLog::lines().clear();
    recorder.reset(new QObject);
    requests.clear();
    recordRequests(plugin, &requests, recorder.get());
}

void TestBinaryInterface::cleanup()
{
    // Recording stops before the plug-in goes, so nothing it emits while being destroyed reaches
    // requests.
    recorder.reset();
    delete plugin;
    // Last, so that debug lines from the plug-in's destructor are still caught. It must also
    // happen before the next init(): reset() builds the new DebugLog before destroying an old one,
    // whose destructor would then take the new handler out again.
    log.reset();
}

// Lists the methods a class declares itself, in index order, by starting at methodOffset(), which
// skips the inherited ones. Whatever is not a signal is written as a slot. A method with unnamed
// parameters or none ends in a space, as in "slot void dataReady() ".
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

void TestBinaryInterface::metaObjects()
{
    const QMetaObject *meta = plugin->metaObject();
    QCOMPARE(meta->className(), "HMC5843");
    QCOMPARE(meta->superClass()->className(), "TollvanePlugin");
    QCOMPARE(meta->superClass()->superClass(), &QObject::staticMetaObject);

    // The position in this list is the index used in metacall_data(): sendText is 0, dataReady is
    // 6. The plug-in declares toggled and dataReady again, so they have a second index each, 7 and
    // 8.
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
        // propertyCount() includes inherited properties, so a count equal to QObject's means
        // neither class adds one.
        QCOMPARE(m->propertyCount(), QObject::staticMetaObject.propertyCount());
        QCOMPARE(m->classInfoCount(), 0);
        QCOMPARE(m->enumeratorCount(), 0);
        QCOMPARE(m->constructorCount(), 0);
    }
}

void TestBinaryInterface::casts_data()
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

void TestBinaryInterface::casts()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, answered);

    QObject *object = plugin;
    // A null QByteArray's constData() points to an empty string, so the null row has to pass
    // nullptr explicitly.
    void *cast = object->qt_metacast(name.isNull() ? nullptr : name.constData());
    // Every answer is the object itself: the interface is its first and only base.
    QCOMPARE(cast, answered ? static_cast<void *>(plugin.data()) : nullptr);
}

void TestBinaryInterface::metacall_data()
{
    QTest::addColumn<int>("index");
    // The stored type must be the method's parameter type, since the call receives only an untyped
    // pointer to it.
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
    // Called through the interface's index, toggled still reaches the plug-in's override, hence
    // the same debug line as for index 7.
    QTest::newRow("toggled") << 5 << QVariant(false) << QStringList()
                             << "HMC5843::toggled >> checked: false";
    QTest::newRow("dataReady") << 6 << QVariant() << QStringList() << "";
    QTest::newRow("own toggled") << 7 << QVariant(false) << QStringList()
                                 << "HMC5843::toggled >> checked: false";
    QTest::newRow("own read") << 9 << QVariant()
                              << QStringList{sent(readCommand)} << "";
    QTest::newRow("own test") << 10 << QVariant()
                              << QStringList{sent(testCommand)} << "";
    // Nothing runs, and the result is 11 - 11 = 0, not below zero: no class took the call.
    QTest::newRow("past the end") << 11 << QVariant() << QStringList() << "";
}

void TestBinaryInterface::metacall()
{
    QFETCH(int, index);
    QFETCH(QVariant, argument);
    QFETCH(QStringList, requested);
    QFETCH(QString, logged);

    // The first entry is the place for a return value, null because these methods return void; the
    // arguments follow.
    void *args[] = {nullptr, argument.isValid() ? argument.data() : nullptr};
    const int first = QObject::staticMetaObject.methodCount();
    // Each class takes off its own method count and passes the rest on. Index 5 ends in the
    // interface as 5 - 7 = -2; index 9 leaves it as 2, runs the plug-in's read(), and comes back
    // as 2 - 4 = -2.
    const int result = plugin->qt_metacall(QMetaObject::InvokeMetaMethod, first + index, args);

    // The interface's methods come back below zero, the plug-in's own less 11.
    QCOMPARE(result, index < 7 ? index - 7 : index - 11);
    QCOMPARE(requests, requested);
    QCOMPARE(DebugLog::lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
}

// Other calls, such as property access, are the base class's business.
void TestBinaryInterface::metacallOtherCalls()
{
    QString objectName;
    // For a property read the first entry is where the value is written; property 0 is QObject's
    // objectName.
    void *readArgs[] = {&objectName};
    plugin->setObjectName("hmc");
    QCOMPARE(plugin->qt_metacall(QMetaObject::ReadProperty, 0, readArgs),
             plugin->QObject::qt_metacall(QMetaObject::ReadProperty, 0, readArgs));
    QCOMPARE(objectName, QStringLiteral("hmc"));
}

// The interface class, as the host compiles it from the header, neither
// answers the identifier nor dispatches a derived class's methods: only the
// plug-in's class declares and implements the interface.
void TestBinaryInterface::interfaceMetaObject()
{
    TollvanePlugin *object = plugin;
    // The qualified name bypasses the virtual call, which would otherwise land in the plug-in's
    // own class.
    QCOMPARE(object->TollvanePlugin::qt_metacast(TollvanePlugin_iid), nullptr);
    QCOMPARE(object->TollvanePlugin::qt_metacast("TollvanePlugin"), static_cast<void *>(object));
    QCOMPARE(object->TollvanePlugin::qt_metacast(nullptr), nullptr);

    // Index 9 is the plug-in's read(); the interface hands it on as 2.
    void *args[] = {nullptr};
    const int first = QObject::staticMetaObject.methodCount();
    QCOMPARE(object->TollvanePlugin::qt_metacall(QMetaObject::InvokeMetaMethod, first + 9, args), 2);
    // Had read() run, its sendText would have been recorded.
    QVERIFY(requests.isEmpty());
}

QTEST_MAIN(TestBinaryInterface)
#include "tst_binaryinterface.moc"
