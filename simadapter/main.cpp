// simadapter: the simulated bus adapter and its HMC5843 on a pseudo-terminal,
// for a host that talks to a serial line rather than to minihost's window.
//
// Exit codes: 0 done (SIGINT or SIGTERM), 1 no pseudo-terminal to serve on
// or no link to it, 2 a usage error or a --link that would replace more than
// a link.

#include "busadapter.h"
#include "linedecoder.h"
#include "ptyconsole.h"
#include "simulationoptions.h"
#include "stablelink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int usageError(const QString &message)
{
    std::fprintf(stderr, "simadapter: %s\nTry 'simadapter --help' for more.\n", qPrintable(message));
    return 2;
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

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The simulated bus adapter and HMC5843 on a pseudo-terminal. It prints the "
                       "terminal's path on the first line and serves the adapter's console there "
                       "until SIGINT or SIGTERM."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption baudOption(
        QStringLiteral("baud"),
        QStringLiteral("Send and take bytes at this many bits a second, ten a byte (default "
                       "115200); 0 for no pacing."),
        QStringLiteral("N"), QStringLiteral("115200"));
    parser.addOption(baudOption);
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Keep a symbolic link at PATH to the terminal, a name for hosts that "
                       "outlives a restart; replaces a link there, refuses anything else, and is "
                       "removed on SIGINT or SIGTERM."),
        QStringLiteral("PATH"));
    parser.addOption(linkOption);
    parser.addOptions(simulationOptions());
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.")
                              .arg(parser.positionalArguments().first()));
    // The arguments are good: this only answers --help, --help-all and
    // --version, and exits 0 if it does.
    parser.process(QCoreApplication::arguments());

    bool number = false;
    const int baud = parser.value(baudOption).toInt(&number);
    if (!number || baud < 0)
        return usageError(QStringLiteral("--baud wants a whole number of bits a second, 0 for no "
                                         "pacing, not %1")
                              .arg(LineDecoder::quoted(parser.value(baudOption))));
    const QByteArray linkPath = QFile::encodeName(parser.value(linkOption));
    if (parser.isSet(linkOption) && linkPath.isEmpty())
        return usageError(QStringLiteral("--link wants a path for the link"));
    BusAdapter adapter(SimClock::Monotonic);
    QString refusal;
    const QString field = parser.value(QStringLiteral("field"));
    if (!applySimulationOptions(adapter, parser.isSet(QStringLiteral("field")) ? &field : nullptr,
                                parser.isSet(QStringLiteral("no-chip")), &refusal))
        return usageError(refusal);

    PtyConsole console(adapter, baud);
    QString error;
    if (!console.open(&error)) {
        std::fprintf(stderr, "simadapter: cannot make a pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    // Made before the path is printed: a host told of the link finds it.
    StableLink link;
    if (!linkPath.isEmpty()) {
        switch (link.make(linkPath, console.slavePath(), &error)) {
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
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // The host reads the path from here, so it goes out alone and at once.
    std::printf("%s\n", console.slavePath().constData());
    std::fflush(stdout);
    const int code = app.exec();
    ::close(signalFd);
    return code;
}
