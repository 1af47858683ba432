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
#include <QVector>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Qt takes -plugin and --plugin for its own input plug-ins, so the
    // application object gets the arguments without ours.
    QStringList arguments;
    QVector<char *> qtArguments;
    bool headless = false;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        if (qstrcmp(argv[i], "--plugin") == 0) {
            if (i + 1 < argc)
                arguments << QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (qstrncmp(argv[i], "--plugin=", 9) == 0)
            continue;
        headless = headless || qstrcmp(argv[i], "--demo") == 0
                   || qstrncmp(argv[i], "--screenshot", 12) == 0;
        qtArguments << argv[i];
    }
    // The demo and the screenshot need no display; without one, nothing does
    // until the windows are to be shown.
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY")
                           && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool displayless = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && noDisplay;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (headless || noDisplay))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = qtArguments.size();
    qtArguments << nullptr;
    QApplication app(qtArgc, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("minihost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A minimal Tollvane host with a simulated bus adapter and HMC5843."));
    parser.addHelpOption();
    const QCommandLineOption pluginOption(
        QStringLiteral("plugin"), QStringLiteral("The plug-in library to load."),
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
    parser.addOptions({pluginOption, fieldOption, demoOption, screenshotOption, verboseOption});
    parser.process(arguments);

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

    const QString path = parser.value(pluginOption);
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
    if (displayless) {
        std::fprintf(stderr, "minihost: no display to show the windows on; "
                             "try --demo, or run under xvfb-run\n");
        return 1;
    }
    window.show();
    return app.exec();
}
