// What the user waits for: the time from the host's dataReady() to the
// readings on screen, which must not grow with the console's history, and the
// cost of switching on and off and of a whole Read through the minimal host.
// Prints Google Benchmark's table, then a summary against the goals; exits 1
// if a goal is missed. The goals: under 1 ms per dataReady() with 10^5 lines
// of history, a 10^5 : 10^2 history ratio of at most 1.5, and under 1 MiB of
// memory growth over 10,000 repetitions.

#include "busadapter.h"
#include "demo.h"
#include "hostwindow.h"
#include "pluginloading.h"
#include "tollvaneplugin.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

TollvanePlugin *plugin = nullptr;

QString readReply(int i)
{
    QStringList lines{"I2C>[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]", "I2C START BIT",
                      "WRITE: 0x3C ACK", "WRITE: 0x02 ACK", "WRITE: 0x00 ACK", "I2C STOP BIT",
                      "I2C START BIT", "WRITE: 0x3D ACK"};
    for (int b = 0; b < 6; ++b)
        lines << QStringLiteral("READ: 0x%1 ACK").arg((i + b) & 0xFF, 2, 16, QLatin1Char('0'));
    lines << "WRITE: 0x3D ACK" << "I2C STOP BIT";
    return lines.join('\n');
}

// A console of the given number of lines: earlier replies, then the newest
// reply; or, without anchors, a flood of read lines.
std::unique_ptr<QPlainTextEdit> console(int lines, const QString &newest, bool anchors = true)
{
    const QStringList last = newest.isEmpty() ? QStringList() : newest.split('\n');
    QStringList history;
    for (int i = 0; history.size() + last.size() < lines; ++i)
        history += anchors ? readReply(i).split('\n') : QStringList{"READ: 0x00 ACK"};
    history = history.mid(history.size() + last.size() - lines);

    auto edit = std::make_unique<QPlainTextEdit>();
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::Monospace);
    edit->setFont(font);
    edit->setFixedSize(800, 600);
    edit->setPlainText((history + last).join('\n'));
    edit->show();
    QCoreApplication::processEvents();
    return edit;
}

void dataReadyLoop(benchmark::State &state, bool test, const QString &newest, bool anchors)
{
    auto edit = console(int(state.range(0)), newest, anchors);
    plugin->setBuffer(edit.get());
    plugin->toggled(true);
    for (auto _ : state) {
        state.PauseTiming();
        QMetaObject::invokeMethod(plugin, test ? "test" : "read");
        state.ResumeTiming();
        plugin->dataReady();
    }
    plugin->toggled(false);
    plugin->setBuffer(nullptr);
}

void BM_ReadReply(benchmark::State &state)
{
    dataReadyLoop(state, false, readReply(0x42), true);
}

// The register check on a line that shows no box.
void BM_TestReply(benchmark::State &state)
{
    dataReadyLoop(state, true,
                  "I2C>[0x3D rrrrrrrrrrrrr]\nI2C START BIT\nWRITE: 0x3D ACK\nREAD: 0x11 ACK", true);
}

void BM_NoAnchor(benchmark::State &state)
{
    dataReadyLoop(state, false, QString(), false);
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
    HostWindow window(&adapter, plugin);
    window.show();
    window.pluginToggle()->setChecked(true);
    // A host keeps a bounded console history.
    window.console()->setMaximumBlockCount(10000);
    QPushButton *read = pluginDialog()->findChild<QPushButton *>("btnRead");
    for (auto _ : state)
        read->click();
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
    auto edit = console(1000, readReply(7));
    plugin->setBuffer(edit.get());
    plugin->toggled(true);
    memoryGrowth(state, [] {
        QMetaObject::invokeMethod(plugin, "read");
        plugin->dataReady();
    });
    plugin->toggled(false);
    plugin->setBuffer(nullptr);
}

BENCHMARK(BM_ReadReply)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TestReply)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoAnchor)->Arg(100000)->Unit(benchmark::kMicrosecond);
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
            // Times in microseconds.
            const double us = run.GetAdjustedRealTime()
                              * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
            times[run.benchmark_name()] = us;
            for (const auto &counter : run.counters)
                counters[run.benchmark_name() + "/" + counter.first] = counter.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> times;
    std::map<std::string, double> counters;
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
        return 2;
    }

    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);

    const auto &t = recorder.times;
    const auto time = [&](const std::string &name) {
        const auto it = t.find(name);
        return it == t.end() ? -1.0 : it->second;
    };
    int missed = 0;
    const auto goal = [&](const char *what, double value, const char *unit, double limit) {
        const bool ok = value >= 0 && value <= limit;
        missed += !ok;
        std::printf("%-44s %12.3f %-4s (goal <= %g) %s\n", what, value, unit, limit,
                    ok ? "ok" : "MISSED");
    };

    std::printf("\n%-44s %12s\n", "case", "per call");
    for (const auto &[name, us] : t) {
        if (name.rfind("BM_Memory", 0) != 0)
            std::printf("%-44s %9.1f us\n", name.c_str(), us);
    }
    std::printf("\n");
    goal("dataReady after Read, 10^5 lines", time("BM_ReadReply/100000") / 1000, "ms", 1);
    goal("register check, 10^5 lines", time("BM_TestReply/100000") / 1000, "ms", 1);
    goal("Read history ratio, 10^5 : 10^2 lines",
         time("BM_ReadReply/100000") / time("BM_ReadReply/100"), "x", 1.5);
    goal("register check history ratio, 10^5 : 10^2",
         time("BM_TestReply/100000") / time("BM_TestReply/100"), "x", 1.5);
    goal("memory growth over 10,000 on/off cycles",
         recorder.counters["BM_MemoryOnOff/iterations:1/growth_KiB"] / 1024, "MiB", 1);
    goal("memory growth over 10,000 readings",
         recorder.counters["BM_MemoryReadings/iterations:1/growth_KiB"] / 1024, "MiB", 1);
    // Without any anchor, the backward search runs through the whole console;
    // that is Qt's own search, which the parser keeps.
    std::printf("%-44s %12.3f ms   (worst case: Qt's search through every line)\n",
                "no anchor at all, 10^5 lines", time("BM_NoAnchor/100000") / 1000);
    return missed ? 1 : 0;
}
