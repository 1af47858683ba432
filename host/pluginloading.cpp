#include "pluginloading.h"
#include "tollvaneplugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

#include <cerrno>
#include <sys/stat.h>

QStringList pluginFiles(const QStringList &folders, QStringList *problems)
{
    QStringList files;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists()) {
            problems->append(QStringLiteral("%1: no such folder").arg(dir.absolutePath()));
            continue;
        }
        // A dangling link, or a folder named as a library, looks like a
        // plug-in to whoever put it there, so it gets its line too.
        const QDir::Filters entries = QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot;
        for (const QFileInfo &file : dir.entryInfoList(entries, QDir::Name)) {
            if (!file.isDir() || QLibrary::isLibrary(file.fileName()))
                files.append(file.absoluteFilePath());
        }
    }
    return files;
}

bool readTollvaneMetaData(QPluginLoader &loader, const QString &path, QString *error)
{
    // Qt's loader searches its library paths for a relative name, which may
    // find another file than the one meant.
    const QFileInfo info(path);
    const QString file = info.absoluteFilePath();
    if (info.isDir()) {
        *error = QStringLiteral("%1: a folder, not a library").arg(file);
        return false;
    }
    if (!info.exists()) {
        struct stat status;
        if (::stat(QFile::encodeName(file).constData(), &status) != 0 && errno == ELOOP)
            *error = QStringLiteral("%1: a loop of links, which leads to no file").arg(file);
        else if (info.isSymLink())
            *error = QStringLiteral("%1: a link to %2, which does not exist").arg(file, info.symLinkTarget());
        else
            *error = QStringLiteral("%1: no such file").arg(file);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("%1: not a regular file").arg(file);
        return false;
    }
    // As Qt's own plug-in folders are read: a host does not open every file.
    if (!QLibrary::isLibrary(file)) {
        *error = QStringLiteral("%1: not named as a shared library").arg(file);
        return false;
    }
    // Qt's reason for a file that is no library at all would send the user
    // looking for another Qt.
    QFile library(file);
    if (!library.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(file, library.errorString());
        return false;
    }
    if (library.read(4) != QByteArrayLiteral("\x7f" "ELF")) {
        *error = QStringLiteral("%1: not an ELF object, so not a library").arg(file);
        return false;
    }
    loader.setFileName(file);
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty()) {
        *error = QStringLiteral("%1: no plug-in metadata that Qt %2 can read (%3); it may be a "
                                "plug-in for another Qt generation, or not a plug-in at all")
                     .arg(file, QLatin1String(qVersion()), loader.errorString());
        return false;
    }
    const QString iid = metaData.value(QStringLiteral("IID")).toString();
    if (iid != QLatin1String(TollvanePlugin_iid)) {
        *error = QStringLiteral("%1: a plug-in for another interface (%2), not %3")
                     .arg(file, iid, QLatin1String(TollvanePlugin_iid));
        return false;
    }
    return true;
}

TollvanePlugin *loadTollvanePlugin(QPluginLoader &loader, const QString &path, QString *error)
{
    if (!readTollvaneMetaData(loader, path, error))
        return nullptr;
    QObject *instance = loader.instance();
    if (!instance) {
        *error = QStringLiteral("%1: cannot be loaded: %2").arg(loader.fileName(), loader.errorString());
        return nullptr;
    }
    auto *plugin = qobject_cast<TollvanePlugin *>(instance);
    if (!plugin) {
        *error = QStringLiteral("%1: its instance is not a TollvanePlugin").arg(loader.fileName());
        // Nothing of a library that is not ours stays in the process.
        loader.unload();
        return nullptr;
    }
    return plugin;
}

QString pluginSummary(const QJsonObject &metaData)
{
    const QJsonObject own = metaData.value(QStringLiteral("MetaData")).toObject();
    if (own.isEmpty())
        return QStringLiteral("%1, with no name or version in its metadata")
            .arg(metaData.value(QStringLiteral("className")).toString());
    return QStringLiteral("%1 %2, api %3: %4")
        .arg(own.value(QStringLiteral("name")).toString(), own.value(QStringLiteral("version")).toString())
        .arg(own.value(QStringLiteral("api")).toInt())
        .arg(own.value(QStringLiteral("description")).toString());
}
