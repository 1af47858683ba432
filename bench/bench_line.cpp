// A Read over a serial line: minihost's SerialAdapter talking to simadapter
// on its pseudo-terminal, from send() to the reply, on the real clock, in
// turns with the bench's bare client on the same line. simadapter takes the
// command and sends the reply at the line's pace, ten bits a byte, so a
// round trip can take no less than the line's own time for both; what the
// bare client takes beyond that is simadapter's, the kernel's and the
// machine's, and what minihost takes beyond the bare client is its own.

#include "adapterprofile.h"
#include "bareclient.h"
#include "benchfigures.h"
#include "benchprograms.h"
#include "commands.h"
#include "eventwait.h"
#include "serialadapter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Between two commands, for both clients: longer than the profile's settle
// after a prompt (30 ms), so that each command goes out as it is sent.
constexpr int GapMs = 40;
// Commands a client sends before the other takes its turn: one, so that a
// while of heavier load on the machine falls on both alike.
constexpr int Batch = 1;

// simadapter at the given rate, the bare client on its line, and an adapter
// on the same line, set up as the plug-in sets it up. The bare client reads
// only while the adapter waits for nothing and the event loop is not
// running, so that neither takes the other's bytes.
class Line
{
public:
    ~Line()
    {
        adapter.reset();
        bare.reset();
        stopProgram(simadapter);
    }

    bool start(int baud, QString *error)
    {
        QString device;
        if (!startSimadapter(simadapter, baud, &device, error))
            return false;
        bare = std::make_unique<BareClient>(device.toStdString());
        if (!bare->isOpen()) {
            *error = QString::fromStdString(bare->error());
            return false;
        }
        adapter = std::make_unique<SerialAdapter>(device, baud > 0 ? baud : 115200,
                                                  AdapterProfile::simulated());
        if (!adapter->open(error))
            return false;
        adapter->setUpForI2c();
        if (!adapter->waitForIdle(10000) || !adapter->isOpen()) {
            *error = QStringLiteral("the set-up got no replies: ") + adapter->statusText();
            return false;
        }
        return true;
    }

    Program simadapter;
    std::unique_ptr<BareClient> bare;
    std::unique_ptr<SerialAdapter> adapter;
};

void BM_LineRead(benchmark::State &state)
{
    const int baud = int(state.range(0));
    const int reads = int(state.range(1));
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
    const int commandBytes = int(command.size());
    std::vector<double> hostOverMs;
    std::vector<double> bareOverMs;
    double lineMs = 0;

    // A Read through minihost's adapter, over the line's own time.
    const auto hostRead = [&] {
        EventWait(GapMs).exec();
        if (!adapter.waitForIdle(10000)) {
            error = QStringLiteral("the line did not settle after a reply");
            return false;
        }
        reply.clear();
        const Clock::time_point start = Clock::now();
        if (adapter.send(command))
            adapter.waitForReply(10000);
        if (!error.isEmpty() || !reply.contains(QLatin1String("WRITE: 0x3D NACK"))) {
            error = error.isEmpty() ? QStringLiteral("no whole reply: ") + reply : error;
            return false;
        }
        // The reply runs from the echo to the prompt, as it came but for
        // each CR LF, which the decoder makes one line break; simadapter
        // sends nothing that the decoder would escape.
        if (reply.contains(QLatin1String("\\x"))) {
            error = QStringLiteral("a reply with bytes that cannot be counted from its text");
            return false;
        }
        const int replyBytes = int(reply.size() + reply.count(QLatin1Char('\n')));
        lineMs = lineOwnMs(commandBytes, replyBytes, baud);
        hostOverMs.push_back(std::chrono::duration<double, std::milli>(end - start).count() - lineMs);
        return true;
    };
    // The same Read by the bare client, its reply counted as it came.
    const auto bareRead = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(GapMs));
        line.bare->drain();
        std::string bytes;
        const double ms = line.bare->roundTrip(readCommand, "I2C>", 10000, &bytes);
        if (ms < 0 || bytes.find("WRITE: 0x3D NACK") == std::string::npos) {
            error = QStringLiteral("the bare client got no whole reply: ")
                    + QString::fromStdString(ms < 0 ? line.bare->error() : bytes);
            return false;
        }
        bareOverMs.push_back(ms - lineOwnMs(commandBytes, int(bytes.size()), baud));
        return true;
    };

    for (auto _ : state) {
        // Each takes the first turn of every other round.
        for (int round = 0; round * Batch < reads && error.isEmpty(); ++round) {
            for (int i = 0; i < 2 * Batch && error.isEmpty(); ++i) {
                if ((i < Batch) == (round % 2 == 0))
                    hostRead();
                else
                    bareRead();
            }
        }
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime((median(hostOverMs) + lineMs) / 1000);
    }
    besideBareClient(state, hostOverMs, bareOverMs, lineMs);
}

} // namespace

// 0: no pacing, the host's cost alone. At least a hundred Reads each, so that
// the 99th percentile is not the slowest one; more where they are quick, for
// a 99th percentile that stands on more than the few slowest.
BENCHMARK(BM_LineRead)->Args({9600, 100})->Args({115200, 400})->Args({921600, 600})->Args({0, 600})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
