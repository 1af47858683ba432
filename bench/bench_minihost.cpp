// The minihost program itself on a line: a script's commands over
// simadapter's line, in turns with the bench's bare client on the same line;
// the CPU the window takes while it waits on an open line; and the window's
// memory and CPU while an adapter of the bench's own floods it.

#include "bareclient.h"
#include "benchfigures.h"
#include "benchprograms.h"
#include "commands.h"
#include "eventwait.h"
#include "serialadapter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Longer than the profile's settle after a prompt (30 ms, give or take a
// coarse timer's 5 %), so that each command goes out as minihost reads it;
// the bare client keeps the same pace.
constexpr int GapMs = 40;
// Commands a client sends before the other takes its turn: short turns, so
// that a while of heavier load on the machine falls on both alike.
constexpr int Turn = 10;

// A script's commands: a Read, a register check and the identification, in
// turn.
const std::vector<QByteArray> scriptLines = {readCommand, testCommand, "[0x3C 0x0A][0x3D rrr]"};

// Each client's turn begins with a command that is not timed: the first
// after a start, or after the other client's turn, pays for what the
// program does once (and what the caches lost meanwhile), the same for both.
// The bare client's turn: count commands of the script's after that one,
// each over the line's own time for its bytes.
bool bareTurn(BareClient &bare, int count, int baud, std::vector<double> *overMs, QString *error)
{
    for (int i = 0; i <= count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(GapMs));
        bare.drain();
        const QByteArray &command = scriptLines[size_t(i) % scriptLines.size()];
        std::string reply;
        const double ms = bare.roundTrip(command.toStdString(), "I2C>", 10000, &reply);
        if (ms < 0 || reply.compare(0, size_t(command.size()), command.constData()) != 0) {
            *error = QStringLiteral("the bare client got no whole reply to %1: %2")
                         .arg(QString::fromLatin1(command),
                              QString::fromStdString(ms < 0 ? bare.error() : reply));
            return false;
        }
        if (i > 0)
            overMs->push_back(ms - lineOwnMs(int(command.size()), int(reply.size()), baud));
    }
    return true;
}

// The line's own time per command of the script, for the summary.
double scriptLineMs(const std::vector<double> &ownMs)
{
    double sum = 0;
    for (const double ms : ownMs)
        sum += ms;
    return ownMs.empty() ? 0 : sum / double(ownMs.size());
}

// One turn of `minihost --script - --port DEV`, or of the bare client's
// program beside it, fed count commands one at a time after the untimed
// one: each goes in on
// standard input once the line has settled after the previous reply, and its
// round trip runs from there to the end of its reply, its prompt, on
// standard output. The settle between commands is not part of it; the
// program is started, and minihost set up, anew for each turn.
bool programTurn(bool bare, const QString &device, int count, int baud, std::vector<double> *overMs,
                 std::vector<double> *ownMs, QString *error)
{
    Program minihost;
    minihost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const bool started = bare ? startProgram(minihost, QCoreApplication::applicationFilePath(),
                                             {QString::fromLatin1(BareRelayOption), device}, error)
                              : startProgram(minihost, QStringLiteral(MINIHOST_PATH),
                                             {QStringLiteral("--script"), QStringLiteral("-"),
                                              QStringLiteral("--port"), device, QStringLiteral("--baud"),
                                              QString::number(baud)},
                                             error);
    if (!started)
        return false;
    QByteArray out;
    Clock::time_point end;
    const QByteArray prompt = "I2C>";
    QObject::connect(&minihost, &QProcess::readyReadStandardOutput, &minihost, [&] {
        out += minihost.readAllStandardOutput();
        if (out.endsWith(prompt))
            end = Clock::now();
    });
    const auto waitFor = [&](int ms, const auto &done) {
        while (!done() && minihost.state() == QProcess::Running) {
            if (!EventWait(ms).until(&minihost, &QProcess::readyReadStandardOutput)
                     .until(&minihost, qOverload<int, QProcess::ExitStatus>(&QProcess::finished))
                     .exec())
                return false;
        }
        return done();
    };
    // The set-up's answers end at the prompt of I2C mode; then minihost
    // reads its script. Its last answer is the one after which the line
    // stays quiet.
    QElapsedTimer setUp;
    setUp.start();
    bool quiet = bare;
    while (!bare && waitFor(10000, [&] { return out.endsWith(prompt); }) && setUp.elapsed() < 10000) {
        if ((quiet = !EventWait(300).until(&minihost, &QProcess::readyReadStandardOutput).exec()))
            break;
    }
    if (!quiet || (!bare && !out.contains("Pull-ups: on"))) {
        *error = QStringLiteral("minihost's set-up got no answers: ") + QString::fromLatin1(out);
        stopProgram(minihost);
        return false;
    }
    for (int i = 0; i <= count && error->isEmpty(); ++i) {
        EventWait(GapMs).exec();
        const QByteArray &command = scriptLines[size_t(i) % scriptLines.size()];
        out.clear();
        const Clock::time_point start = Clock::now();
        minihost.write(command + '\n');
        minihost.waitForBytesWritten(1000);
        if (!waitFor(10000, [&] { return out.endsWith(prompt); }) || !out.startsWith(command + '\n')) {
            *error = QStringLiteral("no whole reply to %1: %2").arg(QString::fromLatin1(command),
                                                                 QString::fromLatin1(out));
            break;
        }
        // Back: the reply as it came, each of its CR LFs shown as one line
        // break.
        const double own = lineOwnMs(int(command.size()), int(out.size() + out.count('\n')), baud);
        if (i > 0) {
            overMs->push_back(std::chrono::duration<double, std::milli>(end - start).count() - own);
            ownMs->push_back(own);
        }
    }
    minihost.closeWriteChannel();
    if ((!minihost.waitForFinished(10000) || minihost.exitCode() != 0) && error->isEmpty())
        *error = bare ? QStringLiteral("the bare client's program did not end well")
                      : QStringLiteral("minihost's script did not end well");
    stopProgram(minihost);
    return error->isEmpty();
}

void BM_ScriptRoundTrip(benchmark::State &state)
{
    const int baud = int(state.range(0));
    const int commands = int(state.range(1));
    for (auto _ : state) {
        Program simadapter;
        QString device;
        QString error;
        if (!startSimadapter(simadapter, baud, &device, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        // Held open throughout, and never read, so that simadapter keeps its
        // mode between the programs' turns.
        BareClient bare(device.toStdString());
        std::vector<double> hostOverMs;
        std::vector<double> bareOverMs;
        std::vector<double> ownMs;
        if (!bare.isOpen())
            error = QString::fromStdString(bare.error());
        // minihost first, whose set-up puts the adapter in I2C mode.
        for (int turn = 0; turn < 2 * commands / Turn && error.isEmpty(); ++turn) {
            std::vector<double> bareOwnMs;
            if ((turn % 2 == 0) == (turn / 2 % 2 == 0))
                programTurn(false, device, Turn, baud, &hostOverMs, &ownMs, &error);
            else
                programTurn(true, device, Turn, baud, &bareOverMs, &bareOwnMs, &error);
        }
        stopProgram(simadapter);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.SetIterationTime((median(hostOverMs) + scriptLineMs(ownMs)) / 1000);
        besideBareClient(state, hostOverMs, bareOverMs, scriptLineMs(ownMs));
    }
}

// The same script run in-process by minihost's own runScript() over a
// SerialAdapter on simadapter's line, without the pipes between the bench and
// minihost, in turns with the bare client: a command's round trip runs from
// the moment it is written to the line (the adapter says it is busy) to its
// reply. Each command is followed by "wait 40", past the settle, so that it
// goes out as the script sends it.
void BM_ScriptInProcess(benchmark::State &state)
{
    const int baud = int(state.range(0));
    const int commands = int(state.range(1));
    for (auto _ : state) {
        Program simadapter;
        QString device;
        QString error;
        if (!startSimadapter(simadapter, baud, &device, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        QTemporaryFile script;
        if (!script.open()) {
            state.SkipWithError("no room for the script");
            break;
        }
        for (int i = 0; i <= Turn; ++i)
            script.write(scriptLines[size_t(i) % scriptLines.size()] + "\nwait " + QByteArray::number(GapMs) + '\n');
        script.close();

        // Held open throughout, so that simadapter keeps its mode between
        // the script's turns; it reads only in its own turns.
        BareClient bare(device.toStdString());
        if (!bare.isOpen())
            error = QString::fromStdString(bare.error());
        std::vector<double> hostOverMs;
        std::vector<double> bareOverMs;
        std::vector<double> ownMs;
        // A fresh adapter for each run of the script, which keeps its hold
        // on the adapter it is given.
        const auto scriptTurn = [&] {
            SerialAdapter adapter(device, baud, AdapterProfile::simulated());
            if (!adapter.open(&error))
                return;
            bool busy = false;
            bool first = true;
            Clock::time_point start;
            QObject::connect(&adapter, &Adapter::statusChanged, &adapter, [&] {
                if (adapter.busy() && !busy)
                    start = Clock::now();
                busy = adapter.busy();
            });
            QObject::connect(&adapter, &Adapter::idle, &adapter, [&] { busy = false; });
            QObject::connect(&adapter, &Adapter::reply, &adapter, [&](const QString &text) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // The echo's line is the command as sent; the reply's CR LFs
                // came as one line break each.
                const int command = int(text.indexOf(QLatin1Char('\n')));
                const double own = lineOwnMs(command, int(text.size() + text.count(QLatin1Char('\n'))), baud);
                if (!std::exchange(first, false)) {
                    hostOverMs.push_back(ms - own);
                    ownMs.push_back(own);
                }
            });
            const size_t before = hostOverMs.size();
            if (runScriptSilently(adapter, script.fileName()) != 0 || hostOverMs.size() != before + size_t(Turn))
                error = QStringLiteral("the script did not end well");
        };
        // The script first, whose set-up puts the adapter in I2C mode.
        for (int turn = 0; turn < 2 * commands / Turn && error.isEmpty(); ++turn) {
            if ((turn % 2 == 0) == (turn / 2 % 2 == 0))
                scriptTurn();
            else
                bareTurn(bare, Turn, baud, &bareOverMs, &error);
        }
        stopProgram(simadapter);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.SetIterationTime((median(hostOverMs) + scriptLineMs(ownMs)) / 1000);
        besideBareClient(state, hostOverMs, bareOverMs, scriptLineMs(ownMs));
    }
}

// minihost's window as its user runs it, offscreen, on a line of its own.
bool startWindow(Program &minihost, const QString &device, QString *error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Settings of the bench's own, new each run: the user's are not what is
    // measured, nor are they the bench's to write.
    static const QTemporaryDir configuration;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration.path());
    minihost.setProcessEnvironment(environment);
    // What it says goes nowhere: it is not what is measured.
    minihost.setStandardOutputFile(QProcess::nullDevice());
    minihost.setStandardErrorFile(QProcess::nullDevice());
    return startProgram(minihost, QStringLiteral(MINIHOST_PATH), {QStringLiteral("--port"), device}, error);
}

// The window on simadapter's line, set up and then left alone for 30 s: what
// CPU it takes while it waits, from /proc/PID/stat, beside simadapter's own
// on the other end of the line.
void BM_IdleCpu(benchmark::State &state)
{
    constexpr int Seconds = 30;
    for (auto _ : state) {
        Program simadapter;
        Program minihost;
        QString device;
        QString error;
        if (!startSimadapter(simadapter, 115200, &device, &error) || !startWindow(minihost, device, &error)) {
            stopProgram(simadapter);
            state.SkipWithError(qPrintable(error));
            break;
        }
        const QString pid = QString::number(minihost.processId());
        const QString simPid = QString::number(simadapter.processId());
        // The greeting and the set-up take well under a second at this rate;
        // the window is waiting once its CPU time has stood still for a
        // second, however long its start took on a busy machine.
        QElapsedTimer started;
        started.start();
        double before = cpuSeconds(pid);
        for (double last = -1; started.elapsed() < 20000 && minihost.state() == QProcess::Running
                               && (started.elapsed() < 3000 || before != last);) {
            last = before;
            EventWait(1000).until(&minihost, qOverload<int, QProcess::ExitStatus>(&QProcess::finished)).exec();
            before = cpuSeconds(pid);
        }
        const double simBefore = cpuSeconds(simPid);
        QElapsedTimer clock;
        clock.start();
        EventWait(Seconds * 1000).until(&minihost, qOverload<int, QProcess::ExitStatus>(&QProcess::finished)).exec();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const double after = cpuSeconds(pid);
        const double simAfter = cpuSeconds(simPid);
        const bool running = minihost.state() == QProcess::Running;
        stopProgram(minihost);
        stopProgram(simadapter);
        if (!running || before < 0 || after < 0) {
            state.SkipWithError("minihost ended while it waited");
            break;
        }
        state.counters["cpu_percent"] = (after - before) / elapsed * 100;
        state.counters["simadapter_cpu_percent"] = (simAfter - simBefore) / elapsed * 100;
    }
}

// A pseudo-terminal of the bench's own, raw, its master side not blocking.
struct Pty
{
    Pty()
    {
        termios raw{};
        cfmakeraw(&raw);
        char path[256] = {};
        if (openpty(&master, &slave, path, &raw, nullptr) == 0) {
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            name = QString::fromLocal8Bit(path);
        }
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    int master = -1;
    int slave = -1;
    QString name;
};

// An adapter of the bench's own on a pseudo-terminal: it answers the
// greeting with its prompt, then floods 80-character lines at 1 MB/s and
// never prompts again. minihost's window, offscreen, shows what comes in its
// console, which keeps only so many lines; its peak resident memory says
// whether anything else kept the flood, and its CPU over the flood what
// taking it costs, beside the bench's bare reader taking the same flood on a
// line of its own.
void BM_Flood(benchmark::State &state)
{
    constexpr double BytesPerSecond = 1e6;
    constexpr int Seconds = 20;
    for (auto _ : state) {
        Pty line;
        Pty bareLine;
        if (line.master < 0 || bareLine.master < 0) {
            state.SkipWithError("no pseudo-terminal");
            break;
        }
        Program minihost;
        QString error;
        if (!startWindow(minihost, line.name, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        const QString pid = QString::number(minihost.processId());
        const pid_t reader = BareClient::startReader(bareLine.name.toStdString());
        const QString readerPid = QString::number(reader);
        const auto stopAll = [&] {
            stopProgram(minihost);
            if (reader > 0) {
                ::kill(reader, SIGKILL);
                ::waitpid(reader, nullptr, 0);
            }
        };

        // The greeting, an empty line, gets the prompt; the flood starts then.
        QSocketNotifier input(line.master, QSocketNotifier::Read);
        QByteArray greeting;
        bool flooding = false;
        QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
            char bytes[4096];
            const ssize_t got = ::read(line.master, bytes, sizeof bytes);
            if (got <= 0)
                return;
            if (!flooding) {
                greeting += QByteArray(bytes, int(got));
                if (greeting.contains("\r\n")) {
                    flooding = true;
                    (void)::write(line.master, "\r\nI2C>", 6);
                }
            }
        });
        QElapsedTimer waited;
        waited.start();
        while (!flooding && waited.elapsed() < 10000
               && EventWait(int(10000 - waited.elapsed())).until(&input, &QSocketNotifier::activated).exec()) {
        }
        if (!flooding || reader <= 0) {
            state.SkipWithError(reader <= 0 ? "the bare reader did not start" : "minihost did not greet the adapter");
            stopAll();
            break;
        }

        // One line, written again and again; what is due is written every
        // 5 ms, as much of it as each terminal takes.
        QByteArray text(80, 'x');
        for (int i = 0; i < text.size(); ++i)
            text[i] = char('!' + i % 90);
        text += "\r\n";
        const QByteArray stream = text.repeated(64);
        struct Flooded
        {
            int master;
            qint64 written = 0;
            qint64 refused = 0;
            qint64 offset = 0;
        };
        Flooded flooded[] = {{line.master}, {bareLine.master}};
        QElapsedTimer clock;
        clock.start();
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(5);
        QObject::connect(&pace, &QTimer::timeout, &pace, [&] {
            for (Flooded &to : flooded) {
                qint64 due = qint64(clock.nsecsElapsed() * BytesPerSecond / 1e9) - to.written - to.refused;
                while (due > 0) {
                    const qint64 piece = qMin<qint64>(due, stream.size() - to.offset);
                    const ssize_t put = ::write(to.master, stream.constData() + to.offset, size_t(piece));
                    if (put <= 0) {
                        // A terminal that takes no more is its reader not
                        // keeping up: what it did not take is not sent later
                        // in a burst.
                        to.refused += due;
                        break;
                    }
                    to.written += put;
                    due -= put;
                    to.offset = (to.offset + put) % stream.size();
                }
            }
        });
        const double before = cpuSeconds(pid);
        const double readerBefore = cpuSeconds(readerPid);
        pace.start();
        EventWait(Seconds * 1000).until(&minihost, qOverload<int, QProcess::ExitStatus>(&QProcess::finished)).exec();
        pace.stop();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const double after = cpuSeconds(pid);
        const double readerAfter = cpuSeconds(readerPid);
        const long peakKiB = statusKiB(pid, "VmHWM");
        const long residentKiB = statusKiB(pid, "VmRSS");
        const bool running = minihost.state() == QProcess::Running;
        stopAll();
        if (!running || peakKiB < 0 || before < 0 || after < 0) {
            state.SkipWithError("minihost ended during the flood");
            break;
        }
        state.counters["peak_MB"] = peakKiB * 1024 / 1e6;
        state.counters["resident_MB"] = residentKiB * 1024 / 1e6;
        state.counters["taken_MBps"] = flooded[0].written / elapsed / 1e6;
        state.counters["cpu_percent"] = (after - before) / elapsed * 100;
        state.counters["bare_cpu_percent"] = (readerAfter - readerBefore) / elapsed * 100;
        state.counters["bare_taken_MBps"] = flooded[1].written / elapsed / 1e6;
    }
}

} // namespace

// 600 commands each, the settle's time apart, as many by the bare client: the
// 99th percentile stands on the six slowest, so that one or two commands that
// waited for a CPU on a busy machine, from either client, do not make it.
BENCHMARK(BM_ScriptRoundTrip)->Args({921600, 600})->Args({115200, 600})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptInProcess)->Args({921600, 600})->Args({115200, 600})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood)->Iterations(1)->Unit(benchmark::kMillisecond);
