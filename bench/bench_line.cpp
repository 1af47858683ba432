// A Read over a serial line: minihost's SerialAdapter talking to simadapter
// on its pseudo-terminal, from send() to the reply, on the real clock.
// simadapter takes the command and sends the reply at the line's pace, ten
// bits a byte, so a round trip can take no less than the line's own time for
// both; what it takes beyond that is the two programs' work and the pacing's
// grain. Unpaced, what is left is the host's cost per reply (and
// simadapter's, and the pseudo-terminal's).

#include "adapterprofile.h"
#include "benchfigures.h"
#include "childprocess.h"
#include "serialadapter.h"
#include "transcripts.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// simadapter at the given rate, and an adapter on its line, set up as the
// plug-in sets it up.
class Line
{
public:
    ~Line()
    {
        adapter.reset();
        simadapter.terminate();
        simadapter.waitForFinished(5000);
    }

    bool start(int baud, QString *error)
    {
        simadapter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simadapter.start(QStringLiteral(SIMADAPTER_PATH), {QStringLiteral("--baud"), QString::number(baud)});
        if (!simadapter.waitForStarted(5000) || !simadapter.waitForReadyRead(5000)) {
            *error = QStringLiteral("simadapter did not start: ") + simadapter.errorString();
            return false;
        }
        const QString device = QString::fromLocal8Bit(simadapter.readLine()).trimmed();
        adapter = std::make_unique<SerialAdapter>(device, baud > 0 ? baud : 115200,
                                                  AdapterProfile::simulated());
        if (!adapter->open(error))
            return false;
        adapter->setUpForI2c();
        if (!waitForIdle() || !adapter->isOpen()) {
            *error = QStringLiteral("the set-up got no replies: ") + adapter->statusText();
            return false;
        }
        return true;
    }

    // Until the line has settled after the last reply, so that the next
    // command goes out as it is sent.
    bool waitForIdle()
    {
        return adapter->waitForIdle(10000);
    }

    ChildProcess simadapter;
    std::unique_ptr<SerialAdapter> adapter;
};

void BM_LineRead(benchmark::State &state)
{
    const int baud = int(state.range(0));
    Line line;
    QString error;
    if (!line.start(baud, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    SerialAdapter &adapter = *line.adapter;
    QString reply;
    Clock::time_point end;
    QObject::connect(&adapter, &Adapter::reply, &adapter, [&](const QString &text) {
        end = Clock::now();
        reply = text;
    });
    QObject::connect(&adapter, &Adapter::problem, &adapter, [&](const QString &message) { error = message; });

    const QString command = QString::fromLatin1(readCommand);
    const int sent = int(command.size() + AdapterProfile::simulated().lineEnding.size());
    int received = 0;
    std::vector<double> roundTripMs;
    std::vector<double> excessMs;
    for (auto _ : state) {
        if (!line.waitForIdle()) {
            state.SkipWithError("the line did not settle after a reply");
            return;
        }
        reply.clear();
        const Clock::time_point start = Clock::now();
        if (adapter.send(command))
            adapter.waitForReply(10000);
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        if (!error.isEmpty() || !reply.contains(QLatin1String("WRITE: 0x3D NACK"))) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("no whole reply: ") + reply : error));
            return;
        }
        // The reply runs from the echo to the prompt, as it came but for
        // each CR LF, which the decoder makes one line break; simadapter
        // sends nothing that the decoder would escape.
        if (reply.contains(QLatin1String("\\x"))) {
            state.SkipWithError("a reply with bytes that cannot be counted from its text");
            return;
        }
        received = int(reply.size() + reply.count(QLatin1Char('\n')));
        const double lineSeconds = baud > 0 ? (sent + received) * 10.0 / baud : 0;
        roundTripMs.push_back(seconds * 1000);
        excessMs.push_back((seconds - lineSeconds) * 1000);
    }
    state.counters["sent"] = sent;
    state.counters["received"] = received;
    state.counters["line_ms"] = baud > 0 ? (sent + received) * 10000.0 / baud : 0;
    state.counters["median_ms"] = median(roundTripMs);
    state.counters["excess_median_ms"] = median(excessMs);
    state.counters["excess_max_ms"] = maximum(excessMs);
}

} // namespace

// 0: no pacing, the host's cost alone. Each run is a few seconds of Reads.
BENCHMARK(BM_LineRead)->Arg(9600)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineRead)->Arg(115200)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineRead)->Arg(921600)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineRead)->Arg(0)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
