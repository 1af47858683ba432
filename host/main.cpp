// minihost: a minimal Tollvane with a simulated bus adapter, for trying the
// plug-in without the real host or hardware.

#include "busadapter.h"
#include "demo.h"
#include "hostwindow.h"
#include "pluginloading.h"
#include "tollvaneplugin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPluginLoader>
#include <cstdio>

// Qt chooses its platform when the application object is made, so the runs
// that show no window, and need no display, are told apart before that.
static bool showsNoWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--demo" || argument == "--screenshot"
            || argument.startsWith("--screenshot="))
            return true;
    }
    return false;
}

int main(int argc, char *argv[])
{
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool display = platformChosen || !qEnvironmentVariableIsEmpty("DISPLAY")
                         || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!platformChosen && (!display || showsNoWindow(argc, argv)))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("minihost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A minimal Tollvane host with a simulated bus adapter and HMC5843."));
    parser.addHelpOption();
    // Not "plugin": Qt takes -plugin and --plugin for its own input plug-ins.
    const QCommandLineOption libraryOption(
        QStringLiteral("library"), QStringLiteral("The plug-in library to load."),
        QStringLiteral("path"), QStringLiteral(HMC5843_PLUGIN_PATH));
    const QCommandLineOption fieldOption(
        QStringLiteral("field"),
        QStringLiteral("A fixed magnetic field in counts, -2048 to 2047 each; "
                       "without it the field turns slowly."),
        QStringLiteral("X,Y,Z"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Run the plug-in through its paces and exit."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the windows after a reading and exit."),
        QStringLiteral("file"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("With --demo, print the console at the end."));
    parser.addOptions({libraryOption, fieldOption, demoOption, screenshotOption, verboseOption});
    parser.process(app);

    BusAdapter adapter;
    if (parser.isSet(fieldOption)) {
        const QStringList parts = parser.value(fieldOption).split(QLatin1Char(','));
        bool ok = parts.size() == 3;
        int value[3] = {};
        for (int i = 0; ok && i < 3; ++i)
            value[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "minihost: --field wants three integers, X,Y,Z\n");
            return 2;
        }
        adapter.chip().setField(value[0], value[1], value[2]);
    }

    const QString path = parser.value(libraryOption);
    QPluginLoader loader;
    QString error;
    TollvanePlugin *plugin = loadTollvanePlugin(loader, path, &error);
    if (!plugin) {
        std::fprintf(stderr, "minihost: %s\n", qPrintable(error));
        return 1;
    }

    HostWindow window(&adapter, plugin);
    if (parser.isSet(demoOption) || parser.isSet(screenshotOption))
        return runDemo(window, adapter, path, parser.value(screenshotOption),
                       parser.isSet(verboseOption));
    if (!display) {
        std::fprintf(stderr, "minihost: no display to show the windows on; "
                             "try --demo, or run under xvfb-run\n");
        return 1;
    }
    window.show();
    return app.exec();
}
