#ifndef PLUGINHARNESS_H
#define PLUGINHARNESS_H

// What the host-side tests share: the plug-in loaded by its path, its debug
// lines, the plug-in switched on with a console lent, and its requests.

#include "boxcloser.h"
#include "console.h"
#include "plugindialog.h"
#include "tollvaneplugin.h"
#include "transcripts.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QPointer>
#include <QStringList>
#include <memory>

struct DebugLog
{
    static QStringList &lines()
    {
        static QStringList log;
        return log;
    }

    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg)
            lines().append(message);
    }

    DebugLog() { previous = qInstallMessageHandler(handler); lines().clear(); }
    ~DebugLog() { qInstallMessageHandler(previous); }

    QtMessageHandler previous;
};

inline TollvanePlugin *loadPlugin()
{
    static QPluginLoader loader(QStringLiteral(HMC5843_PLUGIN_PATH));
    return qobject_cast<TollvanePlugin *>(loader.instance());
}

// The plug-in switched on, with a console lent and its debug lines caught:
// where the parser's tests start. A test class derives from it beside
// QObject and calls switchOn() in init() and tearDown() in cleanup().
class SwitchedOnPlugin
{
protected:
    bool switchOn()
    {
        log.reset(new DebugLog);
        plugin = loadPlugin();
        if (!plugin)
            return false;
        console = newConsole();
        plugin->setBuffer(console);
        plugin->toggled(true);
        dialog = controlDialog();
        DebugLog::lines().clear();
        return dialog;
    }

    void tearDown()
    {
        delete plugin;
        delete console;
        log.reset();
    }

    QPointer<TollvanePlugin> plugin;
    QPointer<QPlainTextEdit> console;
    QPointer<QDialog> dialog;
    std::unique_ptr<DebugLog> log;
};

// A command as recordRequests() logs it.
inline QString sent(const char *command)
{
    return QStringLiteral("sendText(%1)").arg(QLatin1String(command));
}

// Records every request the plug-in makes of the host, in order, until the
// context object is deleted.
inline void recordRequests(TollvanePlugin *plugin, QStringList *log, QObject *context)
{
    QObject::connect(plugin, &TollvanePlugin::sendText, context,
                     [log](const QString &text) { log->append("sendText(" + text + ")"); });
    QObject::connect(plugin, &TollvanePlugin::setFormat, context,
                     [log](int format) { log->append(QString("setFormat(%1)").arg(format)); });
    QObject::connect(plugin, &TollvanePlugin::setMode, context,
                     [log](int mode) { log->append(QString("setMode(%1)").arg(mode)); });
    QObject::connect(plugin, &TollvanePlugin::setSupply, context,
                     [log](bool on) { log->append(QString("setSupply(%1)").arg(on ? "true" : "false")); });
    QObject::connect(plugin, &TollvanePlugin::setPullup, context,
                     [log](bool on) { log->append(QString("setPullup(%1)").arg(on ? "true" : "false")); });
}

#endif
