// Switches the plug-in on and quits without switching it off or unloading
// it, as a host does when its user closes it; the library is then unloaded
// at exit, after the application object is gone.
#include "tollvaneplugin.h"

#include <QApplication>
#include <QPluginLoader>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QPluginLoader loader(QStringLiteral(HMC5843_PLUGIN_PATH));
    auto *plugin = qobject_cast<TollvanePlugin *>(loader.instance());
    if (!plugin)
        return 2;
    plugin->toggled(true);
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
