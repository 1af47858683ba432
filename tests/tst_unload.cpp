// A host may keep what the plug-in hands it (a menu entry from name(), a
// command history from sendText()) after it has unloaded the library.

#include "tollvaneplugin.h"
#include "transcripts.h"

#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QtTest>

class TestUnload : public QObject
{
    Q_OBJECT

private slots:
    void textsOutliveTheLibrary();
};

static bool mapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains(QFileInfo(path).canonicalFilePath().toLocal8Bit());
}

void TestUnload::textsOutliveTheLibrary()
{
    const QString path = QStringLiteral(HMC5843_PLUGIN_PATH);
    QString name, version;
    QStringList commands;
    {
        QPluginLoader loader(path);
        // Without the hint Qt unmaps the library when the last loader lets go.
        loader.setLoadHints(QLibrary::LoadHints());
        auto *plugin = qobject_cast<TollvanePlugin *>(loader.instance());
        QVERIFY(plugin);
        name = plugin->name();
        version = plugin->version();
        connect(plugin, &TollvanePlugin::sendText, this,
                [&commands](const QString &text) { commands << text; });
        QVERIFY(QMetaObject::invokeMethod(plugin, "read"));
        QVERIFY(QMetaObject::invokeMethod(plugin, "test"));
        delete plugin;
        QVERIFY(loader.unload());
    }
    QVERIFY2(!mapped(path), "the library stayed mapped, so this test proves nothing");

    QCOMPARE(name, QStringLiteral("HMC5843 Plugin"));
    QCOMPARE(version, QStringLiteral("1.0"));
    QCOMPARE(commands, (QStringList{readCommand, testCommand}));
}

QTEST_MAIN(TestUnload)
#include "tst_unload.moc"
