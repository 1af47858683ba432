// simadapter: the simulated bus adapter and its HMC5843 on a pseudo-terminal,
// for a host that talks to a serial line rather than to minihost's window;
// or a session minihost recorded, played again.
//
// Exit codes: 0 done (SIGINT or SIGTERM, or a replay's host gone after all
// it should send), 1 no pseudo-terminal to serve on or no link to it, or a
// replay's host that sent something else, 2 a usage error, a recording that
// cannot be read, or a --link that would replace more than a link.

#include "busadapter.h"
#include "ptyconsole.h"
#include "quoting.h"
#include "recording.h"
#include "replay.h"
#include "simulationoptions.h"
#include "stablelink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int usageError(const QString &message)
{
    std::fprintf(stderr, "simadapter: %s\nTry 'simadapter --help' for more.\n", qPrintable(message));
    return 2;
}

// The command line, read: what to serve and where.
struct Settings
{
    int baud = 115200;
    QByteArray linkPath;
    QString replayFile;
    std::optional<QString> field;
    bool noChip = false;
};

// Its own help and version, not Qt's: --help-all would list the options of
// Qt's that a program without a window does not take.
void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("The simulated bus adapter and HMC5843 on a pseudo-terminal. It prints the "
                       "terminal's path on the first line and serves the adapter's console there "
                       "until SIGINT or SIGTERM."));
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Print the options and exit.")});
    parser.addOption(
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Print the version and exit.")});
    parser.addOption({QStringLiteral("baud"),
                      QStringLiteral("Send and take bytes at this many bits a second, ten a byte (default "
                                     "115200); 0 for no pacing."),
                      QStringLiteral("N"), QStringLiteral("115200")});
    parser.addOption({QStringLiteral("link"),
                      QStringLiteral("Keep a symbolic link at PATH to the terminal, a name for hosts that "
                                     "outlives a restart; replaces a link there, refuses anything else, and is "
                                     "removed on SIGINT or SIGTERM."),
                      QStringLiteral("PATH")});
    parser.addOption({QStringLiteral("replay"),
                      QStringLiteral("Serve the session recorded in FILE (minihost --record) instead of the "
                                     "simulation: each command the host sends is held to the recorded one and "
                                     "answered at the recorded pace; exits when the host leaves, 1 if it "
                                     "differed."),
                      QStringLiteral("FILE")});
    parser.addOptions(simulationOptions());
}

// The settings, or the exit code when the run ends here: help, the version
// or a usage error.
std::optional<int> parseOptions(Settings *settings)
{
    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("simadapter %s\n", SIMADAPTER_VERSION);
        return 0;
    }
    bool number = false;
    settings->baud = parser.value(QStringLiteral("baud")).toInt(&number);
    if (!number || settings->baud < 0)
        return usageError(QStringLiteral("--baud wants a whole number of bits a second, 0 for no "
                                         "pacing, not %1")
                              .arg(Quoting::quoted(parser.value(QStringLiteral("baud")))));
    settings->linkPath = QFile::encodeName(parser.value(QStringLiteral("link")));
    if (parser.isSet(QStringLiteral("link")) && settings->linkPath.isEmpty())
        return usageError(QStringLiteral("--link wants a path for the link"));
    if (parser.isSet(QStringLiteral("field")))
        settings->field = parser.value(QStringLiteral("field"));
    settings->noChip = parser.isSet(QStringLiteral("no-chip"));
    settings->replayFile = parser.value(QStringLiteral("replay"));
    if (parser.isSet(QStringLiteral("replay"))) {
        // A replay keeps the recorded pace and has no simulation behind it.
        for (const char *name : {"baud", "field", "no-chip"}) {
            if (parser.isSet(QLatin1String(name)))
                return usageError(QStringLiteral("--%1 and --replay cannot go together.").arg(QLatin1String(name)));
        }
    }
    return std::nullopt;
}

// The console on its pseudo-terminal, served by the simulation or by the
// replay of a recording; none, with the exit code in *code, when it cannot
// be.
std::unique_ptr<PtyConsole> openConsole(const Settings &settings, BusAdapter &adapter,
                                        std::unique_ptr<Replay> *replay, int *code)
{
    QString error;
    std::unique_ptr<PtyConsole> console;
    if (!settings.replayFile.isEmpty()) {
        QList<Recording::Piece> pieces;
        int cutLine = 0;
        if (!Recording::read(settings.replayFile, &pieces, &error, &cutLine)) {
            *code = usageError(error);
            return nullptr;
        }
        if (cutLine > 0)
            std::fprintf(stderr, "simadapter: the recording %s, line %d: cut short, without its line break: "
                         "played up to it\n", qPrintable(settings.replayFile), cutLine);
        console = std::make_unique<PtyConsole>();
        *replay = std::make_unique<Replay>(*console, pieces);
        QObject::connect(replay->get(), &Replay::finished, qApp, &QCoreApplication::exit);
    } else {
        if (!applySimulationOptions(adapter, settings.field ? &*settings.field : nullptr, settings.noChip,
                                    &error)) {
            *code = usageError(error);
            return nullptr;
        }
        console = std::make_unique<PtyConsole>(adapter, settings.baud);
    }
    if (!console->open(&error)) {
        std::fprintf(stderr, "simadapter: cannot make a pseudo-terminal: %s\n", qPrintable(error));
        *code = 1;
        return nullptr;
    }
    return console;
}

// Serves until SIGINT or SIGTERM, or until a replay ends: the link made
// first, then the path printed, which a host reads to find the line.
int serve(const Settings &settings, const PtyConsole &console, const sigset_t &stopSignals)
{
    QString error;
    StableLink link;
    if (!settings.linkPath.isEmpty()) {
        switch (link.make(settings.linkPath, console.slavePath(), &error)) {
        case StableLink::Made:
            break;
        case StableLink::Refused:
            return usageError(error);
        case StableLink::Failed:
            std::fprintf(stderr, "simadapter: %s\n", qPrintable(error));
            return 1;
        }
    }
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("simadapter: cannot wait for signals");
        return 1;
    }
    QSocketNotifier stop(signalFd, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    // The host reads the path from here, so it goes out alone and at once.
    std::printf("%s\n", console.slavePath().constData());
    std::fflush(stdout);
    const int code = QCoreApplication::exec();
    ::close(signalFd);
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    // Blocked before any thread is started, so that every thread inherits
    // the mask and the signals arrive only on the descriptor, in the event
    // loop, where quitting is safe.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("simadapter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SIMADAPTER_VERSION));

    Settings settings;
    if (const std::optional<int> done = parseOptions(&settings))
        return *done;
    BusAdapter adapter(SimClock::Monotonic);
    std::unique_ptr<Replay> replay;
    int code = 0;
    const std::unique_ptr<PtyConsole> console = openConsole(settings, adapter, &replay, &code);
    if (!console)
        return code;
    return serve(settings, *console, stopSignals);
}
