// What the user waits for: the time from the host's dataReady() to the
// readings on screen, which must not grow with the console's history, and the
// cost of switching on and off and of a whole Read through the minimal host;
// and a Read over a serial line (bench_line.cpp).
// Prints Google Benchmark's table, then a summary against the goals; exits 1
// if a goal is missed or a case failed. The goals: under 1 ms per dataReady()
// with 10^5 lines of history, whether the output holds a reply or not, a
// 10^5 : 10^2 history ratio of at most 1.5, under 1 MiB of memory growth over
// 10,000 repetitions, and a Read at 115,200 baud within 5 ms of the line's own
// time. Cases left out by --benchmark_filter are "not run", not missed.

#include "busadapter.h"
#include "console.h"
#include "hostwindow.h"
#include "plugindialog.h"
#include "pluginloading.h"
#include "simulatedadapter.h"
#include "tollvaneplugin.h"
#include "transcripts.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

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
void BM_TestReply(benchmark::State &state)
{
    dataReadyLoop(state, true,
                  "I2C>[0x3D rrrrrrrrrrrrr]\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x11 ACK");
}

// A Read that the adapter refuses: no "WRITE" in its output, replies in the
// history above it.
void BM_NoReply(benchmark::State &state)
{
    dataReadyLoop(state, false,
                  "HiZ>[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]\n"
                  "No bus here: the adapter is in mode 1, not I2C (4)");
}

void BM_SwitchOnOff(benchmark::State &state)
{
    for (auto _ : state) {
        plugin->toggled(true);
        plugin->toggled(false);
    }
}

void BM_HostRead(benchmark::State &state)
{
    BusAdapter adapter;
    SimulatedAdapter simulated(&adapter);
    HostWindow window(&simulated, {plugin});
    window.show();
    window.pluginToggle()->setChecked(true);
    // A host keeps a bounded console history.
    window.console()->setMaximumBlockCount(10000);
    QDialog *dialog = controlDialog();
    for (auto _ : state)
        press(dialog, "btnRead");
    window.pluginToggle()->setChecked(false);
    plugin->setBuffer(nullptr);
}

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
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

void BM_MemoryReadings(benchmark::State &state)
{
    auto edit = console(1000);
    plugin->setBuffer(edit.get());
    plugin->toggled(true);
    memoryGrowth(state, [&edit] {
        command(edit.get(), false, readReply(7));
        plugin->dataReady();
    });
    plugin->toggled(false);
    plugin->setBuffer(nullptr);
}

// The history cases are compared with each other: each is the median of five
// runs, which keeps a stray slow run from deciding a ratio.
#define HISTORY_CASE(name)                                                                         \
    BENCHMARK(name)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond)      \
        ->Repetitions(5)->ReportAggregatesOnly(true)
HISTORY_CASE(BM_ReadReply);
HISTORY_CASE(BM_TestReply);
HISTORY_CASE(BM_NoReply);
BENCHMARK(BM_SwitchOnOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryOnOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryReadings)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    const auto ratio = [](Figure a, Figure b) { return a && b ? Figure(*a / *b) : Figure(); };
    int missed = 0;
    // A figure without a goal, or against one.
    const auto show = [](const char *what, Figure value, const char *unit) {
        if (value)
            std::printf("%-50s %12.3f %-4s", what, *value, unit);
        else
            std::printf("%-50s %17s", what, "not run");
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

    std::printf("\n%-50s %12s\n", "case", "per call");
    for (const auto &[name, us] : recorder.times) {
        if (name.rfind("BM_Memory", 0) != 0)
            std::printf("%-50s %9.1f us\n", name.c_str(), us);
    }
    for (const auto &[name, message] : recorder.failed) {
        std::printf("%-50s FAILED: %s\n", name.c_str(), message.c_str());
        ++missed;
    }
    std::printf("\n");
    goal("dataReady after Read, 10^5 lines", ms("BM_ReadReply/100000"), "ms", 1);
    goal("register check, 10^5 lines", ms("BM_TestReply/100000"), "ms", 1);
    goal("Read history ratio, 10^5 : 10^2 lines", ratio(ms("BM_ReadReply/100000"), ms("BM_ReadReply/100")),
         "x", 1.5);
    goal("register check history ratio, 10^5 : 10^2",
         ratio(ms("BM_TestReply/100000"), ms("BM_TestReply/100")), "x", 1.5);
    goal("no reply (no \"WRITE\" in the output), 10^5 lines", ms("BM_NoReply/100000"), "ms", 1);
    goal("no-reply history ratio, 10^5 : 10^2", ratio(ms("BM_NoReply/100000"), ms("BM_NoReply/100")),
         "x", 1.5);
    goal("memory growth over 10,000 on/off cycles", counter("BM_MemoryOnOff/growth_KiB", 1.0 / 1024),
         "MiB", 1);
    goal("memory growth over 10,000 readings", counter("BM_MemoryReadings/growth_KiB", 1.0 / 1024),
         "MiB", 1);
    const Figure lineMs = counter("BM_LineRead/115200/line_ms");
    show("line's time for a Read's bytes at 115,200 baud", lineMs, "ms");
    std::printf("\n");
    goal("Read over the line at 115,200 baud (line + 5 ms)", ms("BM_LineRead/115200"), "ms",
         lineMs ? Figure(*lineMs + 5) : Figure());
    show("Read over the line, no pacing (the host's cost)", ms("BM_LineRead/0"), "ms");
    std::printf("\n");
    return missed ? 1 : 0;
}
