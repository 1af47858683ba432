#include "pluginloading.h"
#include "tollvaneplugin.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

TollvanePlugin *loadTollvanePlugin(QPluginLoader &loader, const QString &path, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: no such file").arg(path);
        return nullptr;
    }
    loader.setFileName(path);
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty()) {
        *error = QStringLiteral("%1: not a plug-in: %2").arg(path, loader.errorString());
        return nullptr;
    }
    const QString iid = metaData.value(QStringLiteral("IID")).toString();
    if (iid != QLatin1String(TollvanePlugin_iid)) {
        *error = QStringLiteral("%1: a plug-in for another interface (%2), not %3")
                     .arg(path, iid, QLatin1String(TollvanePlugin_iid));
        return nullptr;
    }
    QObject *instance = loader.instance();
    if (!instance) {
        *error = QStringLiteral("%1: cannot be loaded: %2").arg(path, loader.errorString());
        return nullptr;
    }
    auto *plugin = qobject_cast<TollvanePlugin *>(instance);
    if (!plugin) {
        *error = QStringLiteral("%1: its instance is not a TollvanePlugin").arg(path);
        return nullptr;
    }
    return plugin;
}
