// minihost: a minimal Tollvane with a simulated bus adapter, for trying the
// plug-in without the real host or hardware.
//
// Exit codes: 0 done, 1 the work failed (no plug-in to load, a demo step
// that went wrong, no display for the windows), 2 a usage error (the command
// line, or a script line, that cannot be taken).

#include "busadapter.h"
#include "demo.h"
#include "hostwindow.h"
#include "pluginloading.h"
#include "script.h"
#include "tollvaneplugin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPluginLoader>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Qt chooses its platform when the application object is made, so the runs
// that show no window, and need no display, are told apart before that.
const char *const WindowlessOptions[] = {"--demo", "--screenshot", "--script", "--list-plugins",
                                         "--help", "--help-all", "-h", "--version", "-v"};

bool showsNoWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        for (const char *option : WindowlessOptions) {
            if (argument == option || argument.startsWith(QByteArray(option) + '='))
                return true;
        }
    }
    return false;
}

// QGuiApplication takes -plugin and --plugin for input plug-ins of its own,
// so ours come out of the arguments before it sees them.
QStringList takePluginOptions(int &argc, char *argv[], bool *missingFile)
{
    QStringList files;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (!std::strcmp(argument, "--plugin") || !std::strcmp(argument, "-plugin")) {
            if (++i == argc)
                *missingFile = true;
            else
                files << QString::fromLocal8Bit(argv[i]);
        } else if (!std::strncmp(argument, "--plugin=", 9)) {
            files << QString::fromLocal8Bit(argument + 9);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return files;
}

// The offscreen platform has no window system to pass size hints to, and
// says so each time a window is laid out; nothing is wrong when it does.
QtMessageHandler qtMessageHandler = nullptr;

void withoutSizeHintWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    qtMessageHandler(type, context, message);
}

// What the files' metadata says, without loading any of them.
void listPlugins(const QStringList &files, const QStringList &problems)
{
    for (const QString &problem : problems)
        std::printf("passed over %s\n", qPrintable(problem));
    for (const QString &file : files) {
        QPluginLoader loader;
        QString error;
        if (readTollvaneMetaData(loader, file, &error))
            std::printf("found %s: %s\n", qPrintable(loader.fileName()),
                        qPrintable(pluginSummary(loader.metaData())));
        else
            std::printf("passed over %s\n", qPrintable(error));
    }
}

// Loads the files that are Tollvane plug-ins; why the others are not goes to
// *problems. A file met twice gives the same instance, which is hosted once.
QList<TollvanePlugin *> loadPlugins(const QStringList &files, QStringList *problems, QObject *parent)
{
    QList<TollvanePlugin *> plugins;
    for (const QString &file : files) {
        auto *loader = new QPluginLoader(parent);
        QString error;
        TollvanePlugin *plugin = loadTollvanePlugin(*loader, file, &error);
        if (!plugin) {
            problems->append(error);
        } else if (!plugins.contains(plugin)) {
            plugins << plugin;
            std::printf("Loaded %s %s from %s\n", qPrintable(plugin->name()),
                        qPrintable(plugin->version()), qPrintable(loader->fileName()));
        }
    }
    return plugins;
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "minihost: %s\nTry 'minihost --help' for more.\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // Line by line, so that the demo's lines and the plug-in's debug lines
    // (standard error) come out in the order they happened.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    bool pluginWithoutFile = false;
    const QStringList pluginOptions = takePluginOptions(argc, argv, &pluginWithoutFile);
    const bool windowless = showsNoWindow(argc, argv);
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool display = platformChosen || !qEnvironmentVariableIsEmpty("DISPLAY")
                         || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!platformChosen && (!display || windowless))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("minihost"));
    QApplication::setApplicationVersion(QStringLiteral(MINIHOST_VERSION));
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        qtMessageHandler = qInstallMessageHandler(withoutSizeHintWarning);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A minimal Tollvane host with a simulated bus adapter and HMC5843.\n"
                       "It loads the Tollvane plug-ins in its plug-in folder, %1 from where it is.")
            .arg(QDir::toNativeSeparators(QStringLiteral(MINIHOST_PLUGIN_DIR))));
    parser.addHelpOption();
    parser.addVersionOption();
    // Taken out of the arguments above; listed for --help.
    parser.addOption({QStringLiteral("plugin"),
                      QStringLiteral("Load this plug-in library instead of those in the plug-in "
                                     "folder; may be given more than once."),
                      QStringLiteral("file")});
    const QCommandLineOption pluginDirOption(
        QStringLiteral("plugin-dir"),
        QStringLiteral("Look for plug-ins in this folder too; may be given more than once."),
        QStringLiteral("dir"));
    const QCommandLineOption listOption(
        QStringLiteral("list-plugins"),
        QStringLiteral("List the plug-in files found, from their metadata, and which are passed "
                       "over and why, without loading any; then exit."));
    const QCommandLineOption fieldOption(
        QStringLiteral("field"),
        QStringLiteral("A fixed magnetic field in gauss, e.g. 0.46,0,-0.32; without it the "
                       "field turns once a minute. Beyond the gain's range (1 gauss by "
                       "default) an axis reads the chip's overflow code."),
        QStringLiteral("X,Y,Z"));
    const QCommandLineOption noChipOption(
        QStringLiteral("no-chip"),
        QStringLiteral("Take the chip off the adapter's bus, as if unplugged: nothing acknowledges, "
                       "and the adapter reads the idle bus."));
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
    parser.addOptions({pluginDirOption, listOption, fieldOption, noChipOption, demoOption, screenshotOption,
                       verboseOption, scriptOption});
    if (!parser.parse(QApplication::arguments()))
        return usageError(parser.errorText());
    if (pluginWithoutFile)
        return usageError(QStringLiteral("Missing value after '--plugin'."));
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.")
                              .arg(parser.positionalArguments().first()));
    // The arguments are good: this only answers --help, --help-all and
    // --version, and exits 0 if it does.
    parser.process(QApplication::arguments());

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
        if (!ok)
            return usageError(QStringLiteral("--field wants three numbers in gauss, X,Y,Z "
                                             "(e.g. 0.46,0,-0.32), not \"%1\"")
                                  .arg(parser.value(fieldOption)));
        adapter.chip().setField(gauss[0], gauss[1], gauss[2]);
    }
    adapter.setChipOnBus(!parser.isSet(noChipOption));
    if (parser.isSet(scriptOption))
        return runScript(adapter, parser.value(scriptOption));
    if (!windowless && !display) {
        std::fprintf(stderr, "minihost: no display to show the windows on; xvfb-run (Debian's "
                             "xvfb package) gives it a virtual one, and --demo needs none\n");
        return 1;
    }

    // The plug-in folder is found from where this program is, so that an
    // installed or unpacked tree works wherever it is.
    QStringList folders = parser.values(pluginDirOption);
    if (pluginOptions.isEmpty())
        folders.prepend(QDir(QApplication::applicationDirPath())
                            .absoluteFilePath(QStringLiteral(MINIHOST_PLUGIN_DIR)));
    QStringList problems;
    const QStringList files = pluginOptions + pluginFiles(folders, &problems);
    if (parser.isSet(listOption)) {
        listPlugins(files, problems);
        return 0;
    }

    const QList<TollvanePlugin *> plugins = loadPlugins(files, &problems, &app);
    for (const QString &problem : std::as_const(problems))
        std::fprintf(stderr, "minihost: passed over %s\n", qPrintable(problem));
    if (plugins.isEmpty()) {
        std::fprintf(stderr, "minihost: no Tollvane plug-in to load in %s\n",
                     qPrintable((pluginOptions + folders).join(QStringLiteral(", "))));
        return 1;
    }

    HostWindow window(&adapter, plugins);
    if (parser.isSet(demoOption) || parser.isSet(screenshotOption))
        return runDemo(window, adapter, parser.value(screenshotOption), parser.isSet(verboseOption));
    window.show();
    return app.exec();
}
