#ifndef PLUGINLOADING_H
#define PLUGINLOADING_H

#include <QString>

QT_BEGIN_NAMESPACE
class QPluginLoader;
QT_END_NAMESPACE
class TollvanePlugin;

// Loads a Tollvane plug-in the way the host does: the metadata's interface
// identifier is checked before the library's code is run. On failure the
// result is null and *error one line naming the file and the reason.
TollvanePlugin *loadTollvanePlugin(QPluginLoader &loader, const QString &path, QString *error);

#endif
