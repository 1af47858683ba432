// A Read over a serial line: minihost's SerialAdapter talking to simadapter
// on its pseudo-terminal, from send() to the reply, on the real clock. Paced
// as a line at 115,200 baud, the round trip should take the line's own time
// and little more; unpaced, what is left is the host's cost per reply (and
// simadapter's, and the pseudo-terminal's).

#include "adapterprofile.h"
#include "runevents.h"
#include "serialadapter.h"
#include "transcripts.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QProcess>
#include <chrono>
#include <memory>

namespace {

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
        if (!runEventsUntil([this] { return !adapter->busy(); }, 10000) || !adapter->isOpen()) {
            *error = QStringLiteral("the set-up got no replies: ") + adapter->statusText();
            return false;
        }
        return true;
    }

    QProcess simadapter;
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
    QEventLoop loop;
    QString reply;
    QObject::connect(&adapter, &Adapter::reply, &loop, [&](const QString &text) {
        reply = text;
        loop.quit();
    });
    QObject::connect(&adapter, &SerialAdapter::lineLost, &loop, &QEventLoop::quit);
    QObject::connect(&adapter, &Adapter::problem, &loop, [&](const QString &message) { error = message; });

    const int sent = int(sizeof readCommand) - 1 + AdapterProfile::simulated().lineEnding.size();
    double lineSeconds = 0;
    for (auto _ : state) {
        reply.clear();
        const auto start = std::chrono::steady_clock::now();
        adapter.send(QString::fromLatin1(readCommand));
        loop.exec();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!error.isEmpty() || !reply.contains(QLatin1String("WRITE: 0x3D NACK"))) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("no whole reply: ") + reply : error));
            return;
        }
        // The reply starts with the prompt that ended the previous one and
        // stops short of its own: the same length. Each line break came as
        // CR LF, and one more went before the prompt.
        const int received = reply.size() + reply.count(QLatin1Char('\n')) + 2;
        if (baud > 0)
            lineSeconds += (sent + received) * 10.0 / baud;
    }
    state.counters["line_ms"] = benchmark::Counter(lineSeconds * 1000, benchmark::Counter::kAvgIterations);
}

} // namespace

// 0: no pacing, the host's cost alone.
BENCHMARK(BM_LineRead)->Arg(115200)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
