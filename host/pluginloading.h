#ifndef PLUGINLOADING_H
#define PLUGINLOADING_H

#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QJsonObject;
class QPluginLoader;
QT_END_NAMESPACE
class TollvanePlugin;

// The files of the plug-in folders, in the order a host tries them: folder
// by folder, each one's files by name, with the links that lead nowhere and
// the folders named as libraries among them. A folder that cannot be listed
// is named in *problems.
QStringList pluginFiles(const QStringList &folders, QStringList *problems);

// Reads a file's metadata without running any of its code and checks that it
// is a Tollvane plug-in; loader.metaData() then has what it says. A relative
// path is taken from the current folder. On failure *error is one line
// naming the file and the reason.
bool readTollvaneMetaData(QPluginLoader &loader, const QString &path, QString *error);

// Loads a Tollvane plug-in the way the host does: only once its metadata has
// passed readTollvaneMetaData() is the library's code run. On failure the
// result is null and *error one line naming the file and the reason.
TollvanePlugin *loadTollvanePlugin(QPluginLoader &loader, const QString &path, QString *error);

// A plug-in as its metadata describes it, in one line: name, version, api
// and description.
QString pluginSummary(const QJsonObject &metaData);

#endif
