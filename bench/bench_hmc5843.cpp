// What the user waits for: the time from the host's dataReady() to the
// readings on screen, which must not grow with the console's history, and the
// cost of switching on and off and of a whole Read through the minimal host;
// a Read over a serial line (bench_line.cpp); and minihost itself on a line,
// a script's round trips and a flood's memory (bench_minihost.cpp).
// Prints Google Benchmark's table, then a summary against the goals; exits 1
// if a goal is missed or a case failed. Cases left out by --benchmark_filter
// are "not run", not missed.

#include "bareclient.h"
#include "benchfigures.h"
#include "busadapter.h"
#include "commands.h"
#include "console.h"
#include "consolepaint.h"
#include "eventwait.h"
#include "hostwindow.h"
#include "plugindialog.h"
#include "pluginloading.h"
#include "benchprograms.h"
#include "serialadapter.h"
#include "simulatedadapter.h"
#include "tollvaneplugin.h"
#include "transcripts.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QTemporaryFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

TollvanePlugin *plugin = nullptr;

// A reading's reply, its bytes counting up from i.
QString readReply(int i)
{
    QStringList bytes;
    for (int b = 0; b < 6; ++b)
        bytes << QStringLiteral("%1").arg((i + b) & 0xFF, 2, 16, QLatin1Char('0'));
    return readTranscript(dataLines(bytes));
}

// A console holding the given number of lines of earlier replies, and no
// more: a host keeps a bounded history, and drops the oldest lines as new
// output arrives.
std::unique_ptr<QPlainTextEdit> console(int lines)
{
    QStringList history;
    while (history.size() < lines)
        history += readReply(history.size()).split('\n');
    history = history.mid(history.size() - lines);

    std::unique_ptr<QPlainTextEdit> edit(newConsole());
    // A console keeps no undo history, which would grow with every reply.
    edit->setUndoRedoEnabled(false);
    edit->setMaximumBlockCount(lines);
    edit->setPlainText(history.join('\n'));
    QCoreApplication::processEvents();
    return edit;
}

// Sends the command and appends its output as the host does.
void command(QPlainTextEdit *edit, bool test, const QString &output)
{
    QMetaObject::invokeMethod(plugin, test ? "test" : "read");
    edit->appendPlainText(output);
}

void dataReadyLoop(benchmark::State &state, bool test, const QString &output)
{
    auto edit = console(int(state.range(0)));
    plugin->setBuffer(edit.get());
    plugin->toggled(true);
    for (auto _ : state) {
        state.PauseTiming();
        command(edit.get(), test, output);
        state.ResumeTiming();
        plugin->dataReady();
    }
    plugin->toggled(false);
    plugin->setBuffer(nullptr);
}

void BM_ReadReply(benchmark::State &state)
{
    dataReadyLoop(state, false, readReply(0x42));
}

// The register check on a line that shows no box.
const QString testOutput =
    QStringLiteral("I2C>[0x3D rrrrrrrrrrrrr]\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x11 ACK");

void BM_TestReply(benchmark::State &state)
{
    dataReadyLoop(state, true, testOutput);
}

// A Read that the adapter refuses: no "WRITE" in its output, replies in the
// history above it.
const QString noReplyOutput = QStringLiteral("HiZ>[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]\n"
                                             "No bus here: the adapter is in mode 1, not I2C (4)");

void BM_NoReply(benchmark::State &state)
{
    dataReadyLoop(state, false, noReplyOutput);
}

void BM_SwitchOnOff(benchmark::State &state)
{
    for (auto _ : state) {
        plugin->toggled(true);
        plugin->toggled(false);
    }
}

// minihost's own window, console and simulated adapter, with the plug-in
// switched on; a Read is pressed in its dialog and ends when the adapter is
// idle again, its reply shown and the plug-in told.
class HostSession
{
public:
    HostSession() : adapter(&bus), window(&adapter, {plugin})
    {
        window.show();
        window.pluginToggle()->setChecked(true);
        waitForIdle();
        dialog = controlDialog();
    }
    ~HostSession()
    {
        window.pluginToggle()->setChecked(false);
        plugin->setBuffer(nullptr);
    }

    bool read()
    {
        press(dialog, "btnRead");
        return waitForIdle();
    }

    bool waitForIdle()
    {
        return adapter.waitForIdle(5000);
    }

    BusAdapter bus;
    SimulatedAdapter adapter;
    HostWindow window;
    QDialog *dialog = nullptr;
};

void BM_HostRead(benchmark::State &state)
{
    HostSession host;
    for (auto _ : state) {
        if (!host.read()) {
            state.SkipWithError("a Read got no reply");
            break;
        }
    }
}

// Stands beside the plug-in in the window's list of plug-ins, and notes
// when the window tells it that output has arrived.
class Stamp : public TollvanePlugin
{
public:
    QString name() const override { return QStringLiteral("stamp"); }
    QString version() const override { return QStringLiteral("1"); }
    int api() const override { return 1; }
    void setBuffer(QPlainTextEdit *) override {}
    void toggled(bool) override {}
    void dataReady() override { at = std::chrono::steady_clock::now(); }

    std::chrono::steady_clock::time_point at;
};

double microseconds(std::chrono::steady_clock::duration interval)
{
    return std::chrono::duration<double, std::micro>(interval).count();
}

// What a reply costs the window once it has come, against the script's
// path, in turns in one run: from the adapter's reply to the plug-in being
// told (the reply in the console, at its end), and on to the plug-in's parse
// done; and from the reply to the script's print done. Both adapters are the
// simulated one, whose reply has ended at its prompt as a line's does.
void BM_WindowReply(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int Turns = 5;
    constexpr int Reads = 200;
    BusAdapter bus;
    SimulatedAdapter adapter(&bus);
    Clock::time_point replied;
    // Ahead of the window's own, so that it sees the reply first.
    QObject::connect(&adapter, &Adapter::reply, &adapter, [&] { replied = Clock::now(); });
    Stamp told;
    Stamp parsed;
    HostWindow window(&adapter, {&told, plugin, &parsed});
    window.show();
    window.pluginToggle(1)->setChecked(true);
    adapter.waitForIdle(5000);
    QDialog *dialog = controlDialog();
    QTemporaryFile script;
    if (!dialog || !script.open()) {
        state.SkipWithError(dialog ? "no room for the script" : "no dialog");
        return;
    }
    for (int i = 0; i < Reads; ++i)
        script.write(QByteArray(readCommand) + '\n');
    script.close();

    std::vector<double> toldUs;
    std::vector<double> parsedUs;
    std::vector<double> printedUs;
    const auto scriptTurn = [&] {
        // A fresh adapter for each run of the script, which keeps its
        // hold on the adapter it is given.
        BusAdapter scriptBus;
        SimulatedAdapter scripted(&scriptBus);
        Clock::time_point scriptReplied;
        QObject::connect(&scripted, &Adapter::reply, &scripted, [&] { scriptReplied = Clock::now(); });
        // After the script's own: it connects before it sends anything.
        bool after = false;
        QObject::connect(&scripted, &Adapter::statusChanged, &scripted, [&] {
            if (std::exchange(after, true))
                return;
            QObject::connect(&scripted, &Adapter::reply, &scripted,
                             [&] { printedUs.push_back(microseconds(Clock::now() - scriptReplied)); });
        });
        return runScriptSilently(scripted, script.fileName()) == 0;
    };
    bool ok = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2 * Turns && ok; ++turn) {
            if ((turn % 2 == 0) == (turn / 2 % 2 == 0)) {
                for (int i = 0; i < Reads && ok; ++i) {
                    press(dialog, "btnRead");
                    ok = adapter.waitForIdle(5000);
                    toldUs.push_back(microseconds(told.at - replied));
                    parsedUs.push_back(microseconds(parsed.at - replied));
                }
            } else {
                ok = scriptTurn();
            }
        }
    }
    window.pluginToggle(1)->setChecked(false);
    plugin->setBuffer(nullptr);
    if (!ok || printedUs.size() != toldUs.size()) {
        state.SkipWithError("a Read got no reply");
        return;
    }
    state.counters["told_median_us"] = median(toldUs);
    state.counters["told_p99_us"] = percentile(toldUs, 0.99);
    state.counters["parsed_median_us"] = median(parsedUs);
    state.counters["printed_median_us"] = median(printedUs);
    state.counters["printed_p99_us"] = percentile(printedUs, 0.99);
}

// What a user waits for on a line: from a Read pressed in the dialog, its
// command handed to the adapter (the plug-in's sendText, through the
// window) and written, to the fields set, and on to the console repainted;
// beside minihost's script runner on a line of the same kind, from its line
// written to its print done. Each on simadapter's line of its own at
// 115,200 baud, in turns of 50 in one run, each command 40 ms after the
// previous reply, past the settle. The steps in between say where the
// window's time goes: the line (written to the adapter's reply), the
// console (the reply to the plug-in told), the plug-in's parse (to the
// fields set) and the repaint.
void BM_PressToFields(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int Baud = 115200;
    constexpr int Turn = 50;
    const int reads = int(state.range(0));
    Program windowLine;
    Program scriptLine;
    QString windowDevice;
    QString scriptDevice;
    QString error;
    if (!startSimadapter(windowLine, Baud, &windowDevice, &error)
        || !startSimadapter(scriptLine, Baud, &scriptDevice, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    SerialAdapter adapter(windowDevice, Baud, AdapterProfile::simulated());
    if (!adapter.open(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    Clock::time_point pressed;
    Clock::time_point written;
    Clock::time_point replied;
    QObject::connect(&adapter, &Adapter::sent, &adapter, [&] { written = Clock::now(); });
    // Ahead of the window's own, so that it sees the reply first.
    QObject::connect(&adapter, &Adapter::reply, &adapter, [&] { replied = Clock::now(); });
    Stamp told;
    Stamp fields;
    HostWindow window(&adapter, {&told, plugin, &fields});
    window.show();
    window.pluginToggle(1)->setChecked(true);
    adapter.waitForIdle(5000);
    QDialog *dialog = controlDialog();
    QTemporaryFile script;
    if (!dialog || !script.open()) {
        state.SkipWithError(dialog ? "no room for the script" : "no dialog");
        return;
    }
    ConsolePaint paint(window.console()->viewport());
    for (int i = 0; i <= Turn; ++i)
        script.write(QByteArray(readCommand) + "\nwait 40\n");
    script.close();

    std::vector<double> pressUs, lineUs, consoleUs, parseUs, paintUs, fieldsUs, paintedUs;
    std::vector<double> scriptLineUs, printedUs;
    bool ok = true;
    const auto windowTurn = [&] {
        for (int i = 0; i <= Turn && ok; ++i) {
            EventWait(40).exec();
            pressed = Clock::now();
            press(dialog, "btnRead");
            ok = adapter.waitForIdle(5000);
            // The repaint comes on the screen's next frame, after the reply.
            while (ok && paint.at < fields.at && EventWait(1000).until(&paint, &ConsolePaint::painted).exec()) {
            }
            ok = ok && paint.at > fields.at && fields.at > told.at && told.at > replied && replied > written;
            if (!ok || i == 0)
                continue;
            pressUs.push_back(microseconds(written - pressed));
            lineUs.push_back(microseconds(replied - written));
            consoleUs.push_back(microseconds(told.at - replied));
            parseUs.push_back(microseconds(fields.at - told.at));
            paintUs.push_back(microseconds(paint.at - fields.at));
            fieldsUs.push_back(microseconds(fields.at - written));
            paintedUs.push_back(microseconds(paint.at - written));
        }
    };
    const auto scriptTurn = [&] {
        SerialAdapter scripted(scriptDevice, Baud, AdapterProfile::simulated());
        if (!scripted.open(&error))
            return false;
        Clock::time_point scriptWritten;
        Clock::time_point scriptReplied;
        QObject::connect(&scripted, &Adapter::sent, &scripted, [&] { scriptWritten = Clock::now(); });
        QObject::connect(&scripted, &Adapter::reply, &scripted, [&] { scriptReplied = Clock::now(); });
        // After the script's own: it connects before it sends anything. The
        // set-up's replies and the turn's first Read are not timed.
        bool after = false;
        int replies = 0;
        QObject::connect(&scripted, &Adapter::statusChanged, &scripted, [&] {
            if (std::exchange(after, true))
                return;
            QObject::connect(&scripted, &Adapter::reply, &scripted, [&](const QString &text) {
                if (!text.startsWith(QLatin1String(readCommand)) || replies++ == 0)
                    return;
                printedUs.push_back(microseconds(Clock::now() - scriptWritten));
                scriptLineUs.push_back(microseconds(scriptReplied - scriptWritten));
            });
        });
        return runScriptSilently(scripted, script.fileName()) == 0;
    };
    for (auto _ : state) {
        for (int turn = 0; turn < 2 * reads / Turn && ok; ++turn) {
            if ((turn % 2 == 0) == (turn / 2 % 2 == 0))
                windowTurn();
            else
                ok = scriptTurn();
        }
    }
    window.pluginToggle(1)->setChecked(false);
    plugin->setBuffer(nullptr);
    stopProgram(windowLine);
    stopProgram(scriptLine);
    if (!ok || printedUs.size() != fieldsUs.size()) {
        state.SkipWithError(error.isEmpty() ? "a Read got no reply, or no repaint" : qPrintable(error));
        return;
    }
    const auto both = [&](const char *name, const std::vector<double> &us) {
        state.counters[std::string(name) + "_median_us"] = median(us);
        state.counters[std::string(name) + "_p99_us"] = percentile(us, 0.99);
    };
    both("press", pressUs);
    both("line", lineUs);
    both("console", consoleUs);
    both("parse", parseUs);
    both("paint", paintUs);
    both("fields", fieldsUs);
    both("painted", paintedUs);
    both("script_line", scriptLineUs);
    both("printed", printedUs);
}

// The history's cost, as the ratio of the 10^5-line console's time per
// dataReady() to the 10^2-line one's. The two take turns in short batches
// (one first, then the other, then the other first), so that a machine
// that slows down or speeds up meanwhile weighs on both alike; each is the
// mean of the middle half of its calls, which a stray slow call does not
// move.
void historyRatio(benchmark::State &state, bool test, const QString &output)
{
    constexpr int Rounds = 60;
    constexpr int Batch = 40;
    auto small = console(100);
    auto large = console(100000);
    std::vector<double> smallUs;
    std::vector<double> largeUs;
    const auto batch = [&](QPlainTextEdit *edit, std::vector<double> &us) {
        plugin->setBuffer(edit);
        for (int i = 0; i < Batch; ++i) {
            command(edit, test, output);
            const auto start = std::chrono::steady_clock::now();
            plugin->dataReady();
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    };
    plugin->setBuffer(small.get());
    plugin->toggled(true);
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            if (round % 2 == 0) {
                batch(small.get(), smallUs);
                batch(large.get(), largeUs);
            } else {
                batch(large.get(), largeUs);
                batch(small.get(), smallUs);
            }
        }
    }
    plugin->toggled(false);
    plugin->setBuffer(nullptr);
    state.counters["small_us"] = trimmedMean(smallUs);
    state.counters["large_us"] = trimmedMean(largeUs);
    state.counters["ratio"] = trimmedMean(largeUs) / trimmedMean(smallUs);
    state.counters["ratio_of_minima"] = *std::min_element(largeUs.begin(), largeUs.end())
                                        / *std::min_element(smallUs.begin(), smallUs.end());
}

void BM_HistoryRatioRead(benchmark::State &state)
{
    historyRatio(state, false, readReply(0x42));
}

void BM_HistoryRatioTest(benchmark::State &state)
{
    historyRatio(state, true, testOutput);
}

void BM_HistoryRatioNoReply(benchmark::State &state)
{
    historyRatio(state, false, noReplyOutput);
}

// What is kept: the heap's free pages go back first, so that memory freed by
// an earlier case and taken again is no growth, and none that is kept hides
// in it.
long residentKiB()
{
    malloc_trim(0);
    return statusKiB(QStringLiteral("self"), "VmRSS");
}

// The growth of resident memory over 10,000 repetitions, after a warm-up
// that fills the toolkit's caches.
template <typename Step> void memoryGrowth(benchmark::State &state, Step step)
{
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i)
            step();
        // The warm-up's repaints too, so that the console's first paint of
        // the new text is not counted as growth.
        QCoreApplication::processEvents();
        const long before = residentKiB();
        for (int i = 0; i < 10000; ++i)
            step();
        QCoreApplication::processEvents();
        state.counters["growth_KiB"] = double(residentKiB() - before);
    }
}

void BM_MemoryOnOff(benchmark::State &state)
{
    memoryGrowth(state, [] {
        plugin->toggled(true);
        plugin->toggled(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

// Reads through minihost's own window, its console as minihost keeps it
// (HostWindow::DefaultScrollback lines): the first half fills the console,
// and the second half should add next to nothing.
void BM_MemoryHostReads(benchmark::State &state)
{
    const int reads = int(state.range(0));
    for (auto _ : state) {
        HostSession host;
        const long start = residentKiB();
        long half = start;
        for (int i = 0; i < reads; ++i) {
            if (!host.read()) {
                state.SkipWithError("a Read got no reply");
                return;
            }
            if (i + 1 == reads / 2)
                half = residentKiB();
        }
        const long end = residentKiB();
        state.counters["first_half_KiB"] = double(half - start);
        state.counters["second_half_KiB"] = double(end - half);
        state.counters["console_lines"] = host.window.console()->blockCount();
    }
}

// The history cases give the time per call at each length; the ratios are
// the interleaved cases'.
#define HISTORY_CASE(name)                                                                         \
    BENCHMARK(name)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond)
HISTORY_CASE(BM_ReadReply);
HISTORY_CASE(BM_TestReply);
HISTORY_CASE(BM_NoReply);
BENCHMARK(BM_HistoryRatioRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRatioTest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRatioNoReply)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchOnOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowReply)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressToFields)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOnOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryHostReads)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps every run for the summary.
class Recorder : public benchmark::ConsoleReporter
{
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const auto &id = run.run_name;
            const std::string name = id.function_name + (id.args.empty() ? "" : "/" + id.args);
            if (run.error_occurred) {
                failed[name] = run.error_message;
                continue;
            }
            // Times in microseconds, a median under its case's own name.
            const double us = run.GetAdjustedRealTime()
                              * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
            times[name] = us;
            for (const auto &counter : run.counters)
                counters[name + "/" + counter.first] = counter.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> times;
    std::map<std::string, double> counters;
    std::map<std::string, std::string> failed;
};

} // namespace

int main(int argc, char *argv[])
{
    // The bare client as a program of its own, for the script cases through
    // minihost's program: no Qt.
    if (argc == 3 && std::strcmp(argv[1], BareRelayOption) == 0) {
        BareClient bare(argv[2]);
        if (!bare.isOpen()) {
            std::fprintf(stderr, "bench: %s\n", bare.error().c_str());
            return 1;
        }
        return bare.relay("I2C>");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    QPluginLoader loader;
    QString error;
    plugin = loadTollvanePlugin(loader, QStringLiteral(HMC5843_PLUGIN_PATH), &error);
    if (!plugin) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);

    // A figure, or none when its case did not run.
    using Figure = std::optional<double>;
    const auto find = [](const std::map<std::string, double> &figures, const std::string &name,
                         double scale) {
        const auto it = figures.find(name);
        return it == figures.end() ? Figure() : Figure(it->second * scale);
    };
    const auto ms = [&](const std::string &name) { return find(recorder.times, name, 1e-3); };
    const auto counter = [&](const std::string &name, double scale = 1) {
        return find(recorder.counters, name, scale);
    };
    int missed = 0;
    // A figure without a goal, or against one.
    const auto show = [](const char *what, Figure value, const char *unit) {
        if (value)
            std::printf("%-62s %10.3f %-4s", what, *value, unit);
        else
            std::printf("%-62s %15s", what, "not run");
        return bool(value);
    };
    const auto goal = [&](const char *what, Figure value, const char *unit, Figure limit) {
        if (show(what, limit ? value : Figure(), unit)) {
            const bool ok = *value <= *limit;
            missed += !ok;
            std::printf(" (goal <= %.4g) %s", *limit, ok ? "ok" : "MISSED");
        }
        std::printf("\n");
    };

    std::printf("\n%-62s %10s\n", "case", "per call");
    for (const auto &[name, us] : recorder.times) {
        // The cases that are a figure of their own have no time per call.
        if (name.rfind("BM_Memory", 0) != 0 && name.rfind("BM_Flood", 0) != 0
            && name.rfind("BM_HistoryRatio", 0) != 0 && name.rfind("BM_IdleCpu", 0) != 0
            && name.rfind("BM_WindowReply", 0) != 0 && name.rfind("BM_PressToFields", 0) != 0)
            std::printf("%-62s %7.1f us\n", name.c_str(), us);
    }
    for (const auto &[name, message] : recorder.failed) {
        std::printf("%-62s FAILED: %s\n", name.c_str(), message.c_str());
        ++missed;
    }
    std::printf("\n");
    goal("dataReady after Read, 10^5 lines", ms("BM_ReadReply/100000"), "ms", 1);
    goal("register check, 10^5 lines", ms("BM_TestReply/100000"), "ms", 1);
    goal("no reply (no \"WRITE\" in the output), 10^5 lines", ms("BM_NoReply/100000"), "ms", 1);
    goal("Read history ratio, 10^5 : 10^2 lines", counter("BM_HistoryRatioRead/ratio"), "x", 1.5);
    goal("register check history ratio, 10^5 : 10^2", counter("BM_HistoryRatioTest/ratio"), "x", 1.5);
    goal("no-reply history ratio, 10^5 : 10^2", counter("BM_HistoryRatioNoReply/ratio"), "x", 1.5);
    goal("memory growth over 10,000 on/off cycles", counter("BM_MemoryOnOff/growth_KiB", 1.0 / 1024), "MiB", 1);
    show("window's memory growth, first 50,000 Reads", counter("BM_MemoryHostReads/100000/first_half_KiB", 1.0 / 1024),
         "MiB");
    std::printf("\n");
    goal("window's memory growth, next 50,000 Reads", counter("BM_MemoryHostReads/100000/second_half_KiB", 1.0 / 1024),
         "MiB", 1);
    // Each line case beside the bare client, in turns on the same line.
    const auto line = [&](const std::string &what, const std::string &name) {
        show((what + ": line's own time").c_str(), counter(name + "/line_ms"), "ms");
        std::printf("\n");
        show((what + ": bare client, median over it").c_str(), counter(name + "/bare_median_ms"), "ms");
        std::printf("\n");
        show((what + ": bare client, 99th pct. over it").c_str(), counter(name + "/bare_p99_ms"), "ms");
        std::printf("\n");
        show((what + ": minihost, median over it").c_str(), counter(name + "/host_median_ms"), "ms");
        std::printf("\n");
        show((what + ": minihost, 99th pct. over it").c_str(), counter(name + "/host_p99_ms"), "ms");
        std::printf("\n");
        goal((what + ": minihost's cost, median").c_str(), counter(name + "/cost_median_ms"), "ms", 0.3);
        goal((what + ": minihost's cost, 99th percentile").c_str(), counter(name + "/cost_p99_ms"), "ms", 1);
    };
    line("Read at 9,600 baud", "BM_LineRead/9600/100");
    line("Read at 115,200 baud", "BM_LineRead/115200/400");
    line("Read at 921,600 baud", "BM_LineRead/921600/600");
    line("Read unpaced", "BM_LineRead/0/600");
    line("script at 921,600 baud", "BM_ScriptInProcess/921600/600");
    line("script at 115,200 baud", "BM_ScriptInProcess/115200/600");
    line("the program's script at 921,600 baud", "BM_ScriptRoundTrip/921600/600");
    line("the program's script at 115,200 baud", "BM_ScriptRoundTrip/115200/600");

    // The window's reply, against the script's path.
    const Figure printed = counter("BM_WindowReply/printed_median_us", 1e-3);
    show("reply to the script's print done, median", printed, "ms");
    std::printf("\n");
    show("reply to the window's plug-in told, 99th percentile", counter("BM_WindowReply/told_p99_us", 1e-3), "ms");
    std::printf("\n");
    show("reply to the window's plug-in done, median", counter("BM_WindowReply/parsed_median_us", 1e-3), "ms");
    std::printf("\n");
    goal("reply to the window's plug-in told, median", counter("BM_WindowReply/told_median_us", 1e-3), "ms",
         printed ? Figure(*printed + 0.3) : Figure());

    // What the user waits for after a press, against the script's path on
    // a line of the same kind.
    const auto us = [&](const std::string &name) { return counter("BM_PressToFields/600/" + name, 1e-3); };
    const auto over = [](Figure a, Figure b) { return a && b ? Figure(*a - *b) : Figure(); };
    for (const char *step : {"press", "line", "console", "parse", "paint"}) {
        show((std::string("press to fields: ") + step + ", median").c_str(), us(std::string(step) + "_median_us"), "ms");
        std::printf("\n");
    }
    show("press to fields: the script's line, median", us("script_line_median_us"), "ms");
    std::printf("\n");
    show("press to fields: the script's print, median", us("printed_median_us"), "ms");
    std::printf("\n");
    show("press to fields: the console repainted, median", us("painted_median_us"), "ms");
    std::printf("\n");
    goal("the fields set, over the script's print, median", over(us("fields_median_us"), us("printed_median_us")),
         "ms", 0.3);
    goal("the fields set, over the script's print, 99th pct.", over(us("fields_p99_us"), us("printed_p99_us")), "ms",
         1);

    goal("minihost's CPU, idle on an open line 30 s", counter("BM_IdleCpu/cpu_percent"), "%", 0.1);
    show("simadapter's CPU meanwhile", counter("BM_IdleCpu/simadapter_cpu_percent"), "%");
    std::printf("\n");
    goal("minihost's peak memory, flooded 20 s at 1 MB/s", counter("BM_Flood/peak_MB"), "MB", 150);
    goal("minihost's CPU, flooded 20 s at 1 MB/s", counter("BM_Flood/cpu_percent"), "%", 100.0 / 3);
    show("the bare reader's CPU, flooded alike", counter("BM_Flood/bare_cpu_percent"), "%");
    std::printf("\n");
    show("the flood as minihost took it", counter("BM_Flood/taken_MBps"), "MB/s");
    std::printf("\n");
    return missed ? 1 : 0;
}
