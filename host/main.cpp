// minihost: a minimal Tollvane with a simulated bus adapter, for trying the
// plug-in without the real host or hardware; or with a real adapter, or
// simadapter, on a serial line.
//
// Exit codes: 0 done, 1 the work failed (no plug-in to load, a demo step
// that went wrong, no display for the windows, output that could not be
// written), 2 a usage error (the command line, or a script line, that cannot
// be taken).

#include "adapterprofile.h"
#include "busadapter.h"
#include "demo.h"
#include "hostwindow.h"
#include "pluginloading.h"
#include "script.h"
#include "serialadapter.h"
#include "simulatedadapter.h"
#include "simulationoptions.h"
#include "tollvaneplugin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPluginLoader>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

struct Options
{
    QStringList plugins;
    QStringList pluginDirs;
    bool listPlugins = false;
    bool demo = false;
    bool verbose = false;
    bool noChip = false;
    std::optional<QString> field;
    QString screenshot;
    QString script;
    // A real adapter, or simadapter, on a serial line instead of the
    // simulation in-process.
    QString port;
    qint32 baud = 115200;
    QString profile;
    int reconnect = 0;
    // What --help or --version prints instead of running anything.
    QString answer;

    bool showsWindow() const { return !listPlugins && !demo && script.isEmpty(); }
};

// Qt chooses its platform when the application object is made, so the runs
// that show no window, and need no display, are told apart before that.
const char *const WindowlessOptions[] = {"--demo", "--script", "--list-plugins",
                                         "--help", "-h", "--version", "-v"};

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

// Offscreen unless there is a display and a window to show on it. Returns
// whether windows can be shown.
bool choosePlatform(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!display || showsNoWindow(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return display;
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

// Pairs that would each run instead of the other, or where one has nothing
// to act on; and the options that only change how the demo runs.
const char *const Exclusive[][2] = {{"demo", "script"}, {"list-plugins", "demo"},
                                    {"list-plugins", "script"}, {"list-plugins", "field"},
                                    {"list-plugins", "no-chip"}, {"list-plugins", "port"},
                                    {"port", "field"}, {"port", "no-chip"}};
const char *const DemoOnly[] = {"screenshot", "verbose"};
const char *const PortOnly[] = {"baud", "adapter-profile", "reconnect"};

// A whole number from min to max, or nothing.
std::optional<int> parseNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// Fills *options from the arguments that Qt and takePluginOptions() left;
// returns what is wrong with them, if anything.
QString parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A minimal Tollvane host with a simulated bus adapter and HMC5843, or a bus\n"
                       "adapter on a serial line (--port). It loads the Tollvane plug-ins in its\n"
                       "plug-in folder, %1 from where it is.\n\n"
                       "The simulated adapter's console (the window's command line, --script):\n%2")
            .arg(QDir::toNativeSeparators(QStringLiteral(MINIHOST_PLUGIN_DIR)), BusAdapter::helpText()));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Print the options and exit."));
    const QCommandLineOption versionOption(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Print the version, and the Qt it was built against, and exit."));
    // Taken out of the arguments before; listed for --help.
    const QCommandLineOption pluginOption(
        QStringLiteral("plugin"),
        QStringLiteral("Load this plug-in library instead of those in the plug-in folder; may be "
                       "given more than once."),
        QStringLiteral("file"));
    const QCommandLineOption pluginDirOption(
        QStringLiteral("plugin-dir"),
        QStringLiteral("Look for plug-ins in this folder too; may be given more than once."),
        QStringLiteral("dir"));
    const QCommandLineOption listOption(
        QStringLiteral("list-plugins"),
        QStringLiteral("List the plug-in files found, from their metadata, and which are passed "
                       "over and why, without loading any; then exit."));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"), QStringLiteral("Run the plug-in through its paces and exit."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("With --demo, save a picture of the windows after a reading."),
        QStringLiteral("file"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("With --demo, print the console at the end."));
    const QCommandLineOption scriptOption(
        QStringLiteral("script"),
        QStringLiteral("Run the adapter commands in file (- for standard input), one a line, "
                       "and print the console; \"wait MS\" lets time pass. Needs no display "
                       "and no plug-in."),
        QStringLiteral("file"));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Drive the bus adapter on this serial device (e.g. /dev/ttyUSB0, or the "
                       "line simadapter prints) instead of the simulation in-process."),
        QStringLiteral("device"));
    const QCommandLineOption baudOption(
        QStringLiteral("baud"), QStringLiteral("The line's speed, 8N1; 115200 if not given."),
        QStringLiteral("n"));
    const QCommandLineOption profileOption(
        QStringLiteral("adapter-profile"),
        QStringLiteral("How to speak to the adapter on the line (JSON; see the README); "
                       "simadapter's profile if not given."),
        QStringLiteral("file"));
    const QCommandLineOption reconnectOption(
        QStringLiteral("reconnect"),
        QStringLiteral("With --script, open a lost line again up to n times, a second apart, "
                       "before giving up."),
        QStringLiteral("n"));
    parser.addOptions({helpOption, versionOption, pluginOption, pluginDirOption, listOption,
                       demoOption, screenshotOption, verboseOption, scriptOption, portOption,
                       baudOption, profileOption, reconnectOption});
    parser.addOptions(simulationOptions());

    if (!parser.parse(arguments))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    for (const auto &pair : Exclusive) {
        if (parser.isSet(QLatin1String(pair[0])) && parser.isSet(QLatin1String(pair[1])))
            return QStringLiteral("--%1 and --%2 cannot go together.").arg(pair[0], pair[1]);
    }
    for (const char *option : DemoOnly) {
        if (parser.isSet(QLatin1String(option)) && !parser.isSet(demoOption))
            return QStringLiteral("--%1 goes with --demo.").arg(option);
    }
    for (const char *option : PortOnly) {
        if (parser.isSet(QLatin1String(option)) && !parser.isSet(portOption))
            return QStringLiteral("--%1 goes with --port.").arg(option);
    }
    if (parser.isSet(reconnectOption) && !parser.isSet(scriptOption))
        return QStringLiteral("--reconnect goes with --script.");
    if (parser.isSet(baudOption)) {
        const std::optional<int> baud = parseNumber(parser.value(baudOption), 1, 4000000);
        if (!baud)
            return QStringLiteral("--baud wants the line's speed in baud, e.g. 115200, not \"%1\"")
                .arg(parser.value(baudOption));
        options->baud = *baud;
    }
    if (parser.isSet(reconnectOption)) {
        const std::optional<int> tries = parseNumber(parser.value(reconnectOption), 0, 1000);
        if (!tries)
            return QStringLiteral("--reconnect wants how many times to try, 0 to 1000, not \"%1\"")
                .arg(parser.value(reconnectOption));
        options->reconnect = *tries;
    }

    if (parser.isSet(QStringLiteral("field")))
        options->field = parser.value(QStringLiteral("field"));
    options->pluginDirs = parser.values(pluginDirOption);
    options->listPlugins = parser.isSet(listOption);
    options->demo = parser.isSet(demoOption);
    options->verbose = parser.isSet(verboseOption);
    options->noChip = parser.isSet(QStringLiteral("no-chip"));
    options->screenshot = parser.value(screenshotOption);
    options->script = parser.value(scriptOption);
    options->port = parser.value(portOption);
    options->profile = parser.value(profileOption);
    if (parser.isSet(helpOption))
        options->answer = parser.helpText();
    else if (parser.isSet(versionOption))
        options->answer = QStringLiteral("minihost %1 (Qt %2)\n")
                              .arg(QLatin1String(MINIHOST_VERSION), QLatin1String(QT_VERSION_STR));
    return QString();
}

// The plug-in folder is found from where this program is, so that an
// installed or unpacked tree works wherever it is; --plugin stands in for it.
QStringList pluginFolders(const Options &options)
{
    QStringList folders = options.pluginDirs;
    if (options.plugins.isEmpty())
        folders.prepend(QDir(QApplication::applicationDirPath())
                            .absoluteFilePath(QStringLiteral(MINIHOST_PLUGIN_DIR)));
    return folders;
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

// What the files' metadata says, without loading any of them. Returns how
// many are Tollvane plug-ins.
int listPlugins(const QStringList &files, const QStringList &problems)
{
    for (const QString &problem : problems)
        std::printf("passed over %s\n", qPrintable(problem));
    int found = 0;
    for (const QString &file : files) {
        QPluginLoader loader;
        QString error;
        if (readTollvaneMetaData(loader, file, &error)) {
            std::printf("found %s: %s\n", qPrintable(loader.fileName()),
                        qPrintable(pluginSummary(loader.metaData())));
            ++found;
        } else {
            std::printf("passed over %s\n", qPrintable(error));
        }
    }
    return found;
}

// Loads the files that are Tollvane plug-ins; why the others are not goes to
// *problems. A file met twice gives the same instance, which is hosted once.
QList<TollvanePlugin *> loadPlugins(const QStringList &files, QStringList *problems)
{
    QList<TollvanePlugin *> plugins;
    for (const QString &file : files) {
        auto *loader = new QPluginLoader(qApp);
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

int noPlugin(const QStringList &where)
{
    std::fprintf(stderr, "minihost: no Tollvane plug-in in %s\n",
                 qPrintable(where.join(QStringLiteral(", "))));
    return 1;
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "minihost: %s\nTry 'minihost --help' for more.\n", qPrintable(message));
    return 2;
}

// The adapter on the line, opened; none, with a message, when the profile
// cannot be read (*exitCode 2) or the line cannot be opened (1).
std::unique_ptr<SerialAdapter> openLine(const Options &options, int *exitCode)
{
    AdapterProfile profile = AdapterProfile::simulated();
    QString error;
    *exitCode = 2;
    if (options.profile.isEmpty() || AdapterProfile::load(options.profile, &profile, &error)) {
        auto line = std::make_unique<SerialAdapter>(options.port, options.baud, profile);
        if (line->open(&error))
            return line;
        *exitCode = 1;
    }
    std::fprintf(stderr, "minihost: %s\n", qPrintable(error));
    return nullptr;
}

// Does what the options ask for and returns the exit code.
int run(const Options &options, bool display)
{
    if (!options.answer.isEmpty()) {
        std::fputs(qPrintable(options.answer), stdout);
        return 0;
    }
    // The windows run in real time; everything else on a clock of its own,
    // so that it shows the same on every run.
    BusAdapter bus(options.showsWindow() ? SimClock::Monotonic : SimClock::Manual);
    QString refusal;
    if (!applySimulationOptions(bus, options.field ? &*options.field : nullptr, options.noChip, &refusal))
        return usageError(refusal);
    if (options.showsWindow() && !display) {
        std::fprintf(stderr, "minihost: no display to show the windows on; xvfb-run (Debian's "
                             "xvfb package) gives it a virtual one, and --demo needs none\n");
        return 1;
    }
    std::unique_ptr<SerialAdapter> line;
    if (!options.port.isEmpty()) {
        int exitCode = 0;
        line = openLine(options, &exitCode);
        if (!line)
            return exitCode;
    }
    if (!options.script.isEmpty())
        return line ? runLineScript(*line, options.script, options.reconnect) : runScript(bus, options.script);

    const QStringList folders = pluginFolders(options);
    QStringList problems;
    const QStringList files = options.plugins + pluginFiles(folders, &problems);
    if (options.listPlugins)
        return listPlugins(files, problems) ? 0 : noPlugin(options.plugins + folders);

    const QList<TollvanePlugin *> plugins = loadPlugins(files, &problems);
    for (const QString &problem : std::as_const(problems))
        std::fprintf(stderr, "minihost: passed over %s\n", qPrintable(problem));
    if (plugins.isEmpty())
        return noPlugin(options.plugins + folders);

    SimulatedAdapter simulated(&bus);
    HostWindow window(line ? static_cast<Adapter *>(line.get()) : &simulated, plugins);
    if (options.demo)
        return line ? runLineDemo(window, *line, options.screenshot, options.verbose)
                    : runDemo(window, bus, options.screenshot, options.verbose);
    window.show();
    return QApplication::exec();
}

// Output that could not be written is a failure, whatever the work's own
// result; the script runner's output is checked here too.
int outputWritten(int exitCode)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return exitCode;
    std::fprintf(stderr, "minihost: cannot write to standard output\n");
    return exitCode ? exitCode : 1;
}


} // namespace

int main(int argc, char *argv[])
{
    // Line by line, so that the demo's lines and the plug-in's debug lines
    // (standard error) come out in the order they happened.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    Options options;
    bool pluginWithoutFile = false;
    options.plugins = takePluginOptions(argc, argv, &pluginWithoutFile);
    if (pluginWithoutFile)
        return usageError(QStringLiteral("Missing value after '--plugin'."));
    const bool display = choosePlatform(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("minihost"));
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        qtMessageHandler = qInstallMessageHandler(withoutSizeHintWarning);

    const QString error = parseOptions(QApplication::arguments(), &options);
    if (!error.isEmpty())
        return usageError(error);
    return outputWritten(run(options, display));
}
