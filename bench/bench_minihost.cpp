// The minihost program itself on a line: a script's commands over
// simadapter's line, each round trip held to the line's own time; and the
// window's memory while an adapter of the bench's own floods it.

#include "benchfigures.h"
#include "childprocess.h"
#include "commands.h"
#include "eventwait.h"
#include "script.h"
#include "serialadapter.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Longer than the profile's settle after a prompt (30 ms, give or take a
// coarse timer's 5 %), so that each command goes out as minihost reads it.
constexpr int GapMs = 40;

bool startSimadapter(QProcess &simadapter, int baud, QString *device, QString *error)
{
    simadapter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simadapter.start(QStringLiteral(SIMADAPTER_PATH), {QStringLiteral("--baud"), QString::number(baud)});
    if (!simadapter.waitForStarted(5000) || !simadapter.waitForReadyRead(5000)) {
        *error = QStringLiteral("simadapter did not start: ") + simadapter.errorString();
        return false;
    }
    *device = QString::fromLocal8Bit(simadapter.readLine()).trimmed();
    return true;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// `minihost --script - --port DEV` fed one command at a time: each goes in on
// standard input once the line has settled after the previous reply, and its
// round trip runs from there to the end of its reply, its prompt, on
// standard output. The settle between commands is not part of it.
void BM_ScriptRoundTrip(benchmark::State &state)
{
    const int baud = int(state.range(0));
    const int commands = int(state.range(1));
    ChildProcess simadapter;
    ChildProcess minihost;
    QString device;
    QString error;
    for (auto _ : state) {
        if (!startSimadapter(simadapter, baud, &device, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        minihost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        minihost.start(QStringLiteral(MINIHOST_PATH), {QStringLiteral("--script"), QStringLiteral("-"),
                                                       QStringLiteral("--port"), device, QStringLiteral("--baud"),
                                                       QString::number(baud)});
        if (!minihost.waitForStarted(5000)) {
            state.SkipWithError("minihost did not start");
            break;
        }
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
        // The set-up's last answer ends at the prompt of I2C mode with the
        // pull-ups on; then minihost reads its script.
        if (!waitFor(10000, [&] { return out.contains("Pull-ups: on\nI2C>"); })) {
            state.SkipWithError("minihost's set-up got no answers");
            break;
        }
        const QByteArray lines[] = {readCommand, testCommand, "[0x3C 0x0A][0x3D rrr]"};
        std::vector<double> excessMs;
        std::vector<double> roundTripMs;
        double lineMs = 0;
        for (int i = 0; i < commands; ++i) {
            EventWait(GapMs).exec();
            const QByteArray &command = lines[i % 3];
            out.clear();
            const Clock::time_point start = Clock::now();
            minihost.write(command + '\n');
            minihost.waitForBytesWritten(1000);
            if (!waitFor(10000, [&] { return out.endsWith(prompt); }) || !out.startsWith(command + '\n')) {
                error = QStringLiteral("no whole reply to %1: %2").arg(QString::fromLatin1(command),
                                                                    QString::fromLatin1(out));
                break;
            }
            // Out: the command and the profile's CR LF. Back: the reply as it
            // came, each of its CR LFs shown as one line break.
            const int bytes = int(command.size() + 2 + out.size() + out.count('\n'));
            const double ms = std::chrono::duration<double, std::milli>(end - start).count();
            const double ownMs = bytes * 10000.0 / baud;
            roundTripMs.push_back(ms);
            excessMs.push_back(ms - ownMs);
            lineMs += ownMs;
        }
        minihost.closeWriteChannel();
        if (!minihost.waitForFinished(10000) || minihost.exitCode() != 0)
            error = error.isEmpty() ? QStringLiteral("minihost's script did not end well") : error;
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.SetIterationTime(median(roundTripMs) / 1000);
        state.counters["commands"] = double(excessMs.size());
        state.counters["line_ms"] = lineMs / double(excessMs.size());
        state.counters["excess_median_ms"] = median(excessMs);
        state.counters["excess_max_ms"] = maximum(excessMs);
        state.counters["over_1ms"] = double(std::count_if(excessMs.begin(), excessMs.end(),
                                                          [](double ms) { return ms > 1; }));
    }
    stop(minihost);
    stop(simadapter);
}

// The same script run in-process by minihost's own runScript() over a
// SerialAdapter on simadapter's line, without the pipes between the bench and
// minihost: a command's round trip runs from the moment it is written to the
// line (the adapter says it is busy) to its reply. Each command is followed by
// "wait 40", past the settle, so that it goes out as the script sends it.
void BM_ScriptInProcess(benchmark::State &state)
{
    const int baud = int(state.range(0));
    const int commands = int(state.range(1));
    ChildProcess simadapter;
    QString device;
    QString error;
    for (auto _ : state) {
        if (!startSimadapter(simadapter, baud, &device, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        const QByteArray lines[] = {readCommand, testCommand, "[0x3C 0x0A][0x3D rrr]"};
        QTemporaryFile script;
        if (!script.open()) {
            state.SkipWithError("no room for the script");
            break;
        }
        for (int i = 0; i < commands; ++i)
            script.write(lines[i % 3] + "\nwait " + QByteArray::number(GapMs) + '\n');
        script.close();

        SerialAdapter adapter(device, baud, AdapterProfile::simulated());
        if (!adapter.open(&error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        bool busy = false;
        Clock::time_point start;
        std::vector<double> excessMs;
        double lineMs = 0;
        QByteArray sent;
        QObject::connect(&adapter, &Adapter::statusChanged, &adapter, [&] {
            if (adapter.busy() && !busy)
                start = Clock::now();
            busy = adapter.busy();
        });
        QObject::connect(&adapter, &Adapter::idle, &adapter, [&] { busy = false; });
        int replies = 0;
        QObject::connect(&adapter, &Adapter::reply, &adapter, [&](const QString &text) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // The echo's line is the command as sent; the reply's CR LFs came
            // as one line break each.
            const int out = int(text.indexOf(QLatin1Char('\n'))) + 2;
            const int bytes = out + int(text.size() + text.count(QLatin1Char('\n')));
            const double ownMs = bytes * 10000.0 / baud;
            excessMs.push_back(ms - ownMs);
            lineMs += ownMs;
            ++replies;
        });
        // What runScript prints goes nowhere meanwhile.
        std::fflush(stdout);
        const int kept = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
        const int code = runScript(adapter, script.fileName(), 0);
        std::fflush(stdout);
        ::dup2(kept, STDOUT_FILENO);
        ::close(kept);
        if (code != 0 || replies != commands) {
            state.SkipWithError("the script did not end well");
            break;
        }
        state.SetIterationTime(lineMs / 1000 / commands + median(excessMs) / 1000);
        state.counters["commands"] = replies;
        state.counters["line_ms"] = lineMs / replies;
        state.counters["excess_median_ms"] = median(excessMs);
        state.counters["excess_max_ms"] = maximum(excessMs);
        state.counters["over_1ms"] = double(std::count_if(excessMs.begin(), excessMs.end(),
                                                          [](double ms) { return ms > 1; }));
    }
    stop(simadapter);
}

// An adapter of the bench's own on a pseudo-terminal: it answers the
// greeting with its prompt, then floods 80-character lines at 1 MB/s and
// never prompts again. minihost's window, offscreen, shows what comes in its
// console, which keeps only so many lines; its peak resident memory says
// whether anything else kept the flood.
void BM_FloodMemory(benchmark::State &state)
{
    constexpr double BytesPerSecond = 1e6;
    constexpr int Seconds = 20;
    for (auto _ : state) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
            state.SkipWithError("no pseudo-terminal");
            break;
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

        ChildProcess minihost;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        minihost.setProcessEnvironment(environment);
        // What it says of the flood goes nowhere: it is not what is measured.
        minihost.setStandardOutputFile(QProcess::nullDevice());
        minihost.setStandardErrorFile(QProcess::nullDevice());
        minihost.start(QStringLiteral(MINIHOST_PATH), {QStringLiteral("--port"), QString::fromLocal8Bit(name)});
        const QString pid = QString::number(minihost.processId());

        // The greeting, an empty line, gets the prompt; the flood starts then.
        QSocketNotifier input(master, QSocketNotifier::Read);
        QByteArray greeting;
        bool flooding = false;
        QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
            char bytes[4096];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            if (got <= 0)
                return;
            if (!flooding) {
                greeting += QByteArray(bytes, int(got));
                if (greeting.contains("\r\n")) {
                    flooding = true;
                    (void)::write(master, "\r\nI2C>", 6);
                }
            }
        });
        QElapsedTimer waited;
        waited.start();
        while (!flooding && waited.elapsed() < 10000
               && EventWait(int(10000 - waited.elapsed())).until(&input, &QSocketNotifier::activated).exec()) {
        }
        if (!flooding) {
            state.SkipWithError("minihost did not greet the adapter");
            stop(minihost);
            ::close(master);
            ::close(slave);
            break;
        }

        // One line, written again and again; what is due is written every
        // 5 ms, as much of it as the terminal takes.
        QByteArray line(80, 'x');
        for (int i = 0; i < line.size(); ++i)
            line[i] = char('!' + i % 90);
        line += "\r\n";
        QByteArray stream = line.repeated(64);
        qint64 written = 0;
        qint64 refused = 0;
        qint64 offset = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(5);
        QObject::connect(&pace, &QTimer::timeout, &pace, [&] {
            qint64 due = qint64(clock.nsecsElapsed() * BytesPerSecond / 1e9) - written - refused;
            while (due > 0) {
                const qint64 piece = qMin<qint64>(due, stream.size() - offset);
                const ssize_t put = ::write(master, stream.constData() + offset, size_t(piece));
                if (put <= 0) {
                    // A terminal that takes no more is minihost not keeping
                    // up: what it did not take is not sent later in a burst.
                    refused += due;
                    break;
                }
                written += put;
                due -= put;
                offset = (offset + put) % stream.size();
            }
        });
        pace.start();
        EventWait(Seconds * 1000).until(&minihost, qOverload<int, QProcess::ExitStatus>(&QProcess::finished)).exec();
        pace.stop();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const long peakKiB = statusKiB(pid, "VmHWM");
        const long residentKiB = statusKiB(pid, "VmRSS");
        const bool running = minihost.state() == QProcess::Running;
        stop(minihost);
        ::close(master);
        ::close(slave);
        if (!running || peakKiB < 0) {
            state.SkipWithError("minihost ended during the flood");
            break;
        }
        state.counters["peak_MB"] = peakKiB * 1024 / 1e6;
        state.counters["resident_MB"] = residentKiB * 1024 / 1e6;
        state.counters["taken_MBps"] = written / elapsed / 1e6;
    }
}

} // namespace

// A few hundred commands each, the settle's time apart.
BENCHMARK(BM_ScriptRoundTrip)->Args({921600, 150})->Args({115200, 150})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptInProcess)->Args({921600, 300})->Args({115200, 300})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
