// minihost: a minimal Tollvane with a simulated bus adapter, for trying the
// plug-in without the real host or hardware; or with a real adapter, or
// simadapter, on a serial line.
//
// Exit codes: 0 done, 1 the work failed (no plug-in to load, a demo step
// that went wrong, a line a script or the demo cannot open, no display for
// the windows, output that could not be written), 2 a usage error (the
// command line, a script line or a profile that cannot be taken), 128 and
// the signal's number for a window ended by SIGTERM, SIGINT or SIGHUP.

#include "adapterprofile.h"
#include "busadapter.h"
#include "cursorblink.h"
#include "demo.h"
#include "hostsettings.h"
#include "hostwindow.h"
#include "options.h"
#include "pluginloading.h"
#include "screenfit.h"
#include "script.h"
#include "serialadapter.h"
#include "sessionlog.h"
#include "sessionrecorder.h"
#include "signalquit.h"
#include "simulatedadapter.h"
#include "simulationoptions.h"
#include "tollvaneplugin.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPluginLoader>
#include <QStatusBar>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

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

// Two warnings of Qt's that tell of nothing wrong: the offscreen platform
// has no window system to pass size hints to, and says so each time a
// window is laid out; and without XDG_RUNTIME_DIR (under sudo, in
// containers, in CI) Qt takes a folder of its own, which does as well.
QtMessageHandler qtMessageHandler = nullptr;

void withoutNeedlessWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && (message == QLatin1String("This plugin does not support propagateSizeHints()")
            || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to "))))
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

// The log and the recording, for every adapter of the run from before it
// says a word.
struct SessionFiles
{
    SessionLog log;
    SessionRecorder recorder;
    bool failed = false;

    SessionFiles()
    {
        const auto fail = [this] { failed = true; };
        QObject::connect(&log, &SessionLog::problem, fail);
        QObject::connect(&recorder, &SessionRecorder::problem, fail);
    }

    // A run whose log or recording could not be written failed.
    int verdict(int code) const { return code == 0 && failed ? 1 : code; }

    void attach(Adapter *adapter)
    {
        log.attach(adapter);
        recorder.attach(adapter);
    }
};

LineChoice lineChoice(const Options &options)
{
    return {options.port, options.baud, options.profile, options.line};
}

// The adapter on the line, not yet opened; none, with *error saying why,
// when the profile cannot be read.
std::unique_ptr<SerialAdapter> makeLine(const LineChoice &choice, SessionFiles &files, QString *error)
{
    AdapterProfile profile = AdapterProfile::simulated();
    if (!choice.profileFile.isEmpty() && !AdapterProfile::load(choice.profileFile, &profile, error))
        return nullptr;
    auto line = std::make_unique<SerialAdapter>(choice.port, choice.baud, profile);
    line->setLineSettings(choice.settings);
    files.attach(line.get());
    return line;
}

// For File > Connect: the line, opened, or none.
std::unique_ptr<Adapter> openLine(const LineChoice &choice, SessionFiles &files, QString *error)
{
    std::unique_ptr<SerialAdapter> line = makeLine(choice, files, error);
    if (!line || !line->open(error))
        return nullptr;
    return line;
}

// Opens the files the options name; what is wrong with one, if anything.
QString openSessionFiles(const Options &options, SessionFiles &session)
{
    QString error;
    if (!options.log.isEmpty() && !session.log.open(options.log, &error))
        return error;
    if (!options.record.isEmpty() && !session.recorder.open(options.record, &error))
        return error;
    return QString();
}

// Said on standard error and, once the window shows, in its status bar.
void note(QStringList *notes, const QString &message)
{
    std::fprintf(stderr, "minihost: %s\n", qPrintable(message));
    notes->append(message);
}

// Without --port, the window opens the line of its last run, unless asked
// for the simulation; none, saying why, when it cannot.
std::unique_ptr<Adapter> openRemembered(const Options &options, const HostSettings &settings,
                                        SessionFiles &session, QStringList *notes)
{
    if (!options.port.isEmpty() || options.simulation || !settings.line)
        return nullptr;
    QString error;
    std::unique_ptr<Adapter> line = openLine(*settings.line, session, &error);
    if (!line)
        note(notes, QStringLiteral("the simulation opened, not the line of the last run: %1").arg(error));
    return line;
}

// The line the options name, or the one remembered, or the simulation,
// opened. The window takes a line that cannot be opened all the same,
// *unopened saying why; a script or the demo ends there (1), as a profile
// that cannot be read ends any run (2): none then, with *code.
std::unique_ptr<Adapter> makeAdapter(const Options &options, const HostSettings &settings, BusAdapter &bus,
                                     SessionFiles &session, QStringList *notes, QString *unopened, int *code)
{
    if (options.port.isEmpty()) {
        if (std::unique_ptr<Adapter> remembered = openRemembered(options, settings, session, notes))
            return remembered;
        auto simulation = std::make_unique<SimulatedAdapter>(&bus);
        session.attach(simulation.get());
        return simulation;
    }
    QString error;
    std::unique_ptr<SerialAdapter> line = makeLine(lineChoice(options), session, &error);
    *code = 2;
    if (line && (line->open(&error) || options.showsWindow())) {
        *unopened = error;
        return line;
    }
    if (line)
        *code = 1;
    std::fprintf(stderr, "minihost: %s\n", qPrintable(error));
    return nullptr;
}

int runScript(Script &script, Adapter &adapter, SessionFiles &session, int reconnect)
{
    // The window says it, where there is one.
    const auto say = [](const QString &message) { std::fprintf(stderr, "minihost: %s\n", qPrintable(message)); };
    QObject::connect(&session.log, &SessionLog::problem, say);
    QObject::connect(&session.recorder, &SessionRecorder::problem, say);
    return session.verdict(script.run(adapter, reconnect));
}

// The window with what was remembered, the command line's options over it,
// until it is closed or asked to end; what it has at the end is remembered.
int showWindow(HostWindow &window, const Options &options, HostSettings &settings, const QStringList &notes,
               const QString &unopened)
{
    std::optional<LineChoice> given;
    if (!options.port.isEmpty())
        given = lineChoice(options);
    settings.restore(&window, given);
    if (options.reconnect == AutoReconnect)
        window.setAutoReconnect(true);
    if (!unopened.isEmpty())
        window.holdLost(unopened);
    // Asked to end, it ends as Quit ends it, dialogs and all.
    const SignalQuit quit;
    QObject::connect(&quit, &SignalQuit::asked, &window, [&window] {
        window.close();
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    fitToScreen(&window);
    // Shown first, the window's status bar would show the message over its
    // state.
    window.show();
    if (!notes.isEmpty())
        window.statusBar()->showMessage(notes.join(QStringLiteral("; ")));
    const CursorBlink blink;
    const int code = QApplication::exec();
    const int ended = quit.caught() ? 128 + quit.caught() : code;
    settings.keep(window);
    QString error;
    if (settings.save(&error))
        return ended;
    std::fprintf(stderr, "minihost: %s\n", qPrintable(error));
    return ended ? ended : 1;
}

// The window, or the demo in it, or the list of plug-ins.
int runWindow(const Options &options, Adapter &adapter, SessionFiles &session, HostSettings &settings,
              const QStringList &notes, const QString &unopened)
{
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

    HostWindow window(&adapter, plugins, options.scrollback,
                      [&session](const LineChoice &line, QString *error) { return openLine(line, session, error); });
    window.setSessionFiles(&session.log, &session.recorder);
    if (options.demo) {
        window.setAutoReconnect(options.reconnect == AutoReconnect);
        if (!options.port.isEmpty())
            window.setLineChoice(lineChoice(options));
        return session.verdict(runDemo(window, adapter, {options.screenshot, options.verbose, options.pauseMs}));
    }
    return session.verdict(showWindow(window, options, settings, notes, unopened));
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
    // A script that cannot be run is said before anything goes to the adapter.
    Script script(options.script);
    if (!options.script.isEmpty()) {
        if (const int code = script.open())
            return code;
    }
    SessionFiles session;
    const QString unopened = openSessionFiles(options, session);
    if (!unopened.isEmpty())
        return usageError(unopened);
    // The window remembers; a script, the demo and a listing leave the
    // settings alone.
    HostSettings settings;
    QStringList notes;
    if (options.showsWindow()) {
        for (const QString &problem : settings.load())
            note(&notes, problem);
    }
    QString unopenedLine;
    int code = 0;
    const std::unique_ptr<Adapter> adapter = makeAdapter(options, settings, bus, session, &notes, &unopenedLine, &code);
    if (!adapter)
        return code;
    if (!options.script.isEmpty())
        return runScript(script, *adapter, session, options.reconnect);
    return runWindow(options, *adapter, session, settings, notes, unopenedLine);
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
    qtMessageHandler = qInstallMessageHandler(withoutNeedlessWarnings);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("minihost"));
    // The icon and the entry the package installs for the desktop's menu.
    QApplication::setDesktopFileName(QStringLiteral("minihost"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("minihost")));

    const QString error = parseOptions(QApplication::arguments(), &options);
    if (!error.isEmpty())
        return usageError(error);
    return outputWritten(run(options, display));
}
