// minihost: a minimal Tollvane with a simulated bus adapter, for trying the
// plug-in without the real host or hardware.

#include "busadapter.h"
#include "demo.h"
#include "hostwindow.h"
#include "pluginloading.h"
#include "script.h"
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
        for (const char *option : {"--demo", "--screenshot", "--script"}) {
            if (argument == option || argument.startsWith(QByteArray(option) + '='))
                return true;
        }
    }
    return false;
}

int main(int argc, char *argv[])
{
    const bool windowless = showsNoWindow(argc, argv);
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool display = platformChosen || !qEnvironmentVariableIsEmpty("DISPLAY")
                         || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!platformChosen && (!display || windowless))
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
        QStringLiteral("A fixed magnetic field in gauss, e.g. 0.46,0,-0.32; without it the "
                       "field turns once a minute. Beyond the gain's range (1 gauss by "
                       "default) an axis reads the chip's overflow code."),
        QStringLiteral("X,Y,Z"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Run the plug-in through its paces and exit."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the windows after a reading and exit."),
        QStringLiteral("file"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("With --demo, print the console at the end."));
    const QCommandLineOption scriptOption(
        QStringLiteral("script"),
        QStringLiteral("Run the adapter commands in file (- for standard input), one a line, "
                       "and print the console; \"wait MS\" lets time pass. Needs no display "
                       "and no plug-in."),
        QStringLiteral("file"));
    parser.addOptions({libraryOption, fieldOption, demoOption, screenshotOption, verboseOption,
                       scriptOption});
    parser.process(app);

    // The windows run in real time; everything else on a clock of its own,
    // so that it shows the same on every run.
    BusAdapter adapter(windowless ? SimClock::Manual : SimClock::Monotonic);
    if (parser.isSet(fieldOption)) {
        const QStringList parts = parser.value(fieldOption).split(QLatin1Char(','));
        bool ok = parts.size() == 3;
        double gauss[3] = {};
        for (int i = 0; ok && i < 3; ++i) {
            gauss[i] = parts[i].trimmed().toDouble(&ok);
            ok = ok && qIsFinite(gauss[i]);
        }
        if (!ok) {
            std::fprintf(stderr, "minihost: --field wants three numbers in gauss, X,Y,Z "
                                 "(e.g. 0.46,0,-0.32), not \"%s\"\n",
                         qPrintable(parser.value(fieldOption)));
            return 2;
        }
        adapter.chip().setField(gauss[0], gauss[1], gauss[2]);
    }
    if (parser.isSet(scriptOption))
        return runScript(adapter, parser.value(scriptOption));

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
