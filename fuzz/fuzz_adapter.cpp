// Fuzzes the simulated adapter's command parser. Input: byte 0 sets the
// adapter's state (bit 0 hex format, bit 1 I2C mode, bit 2 supply, bit 3
// pull-ups, bits 4 to 7 how many 25 ms steps of simulated time pass before
// the command), the rest is command text as UTF-8.
//
// Aborts when the output does not start with the line as typed, shows more
// bus events than the command holds, or an adapter line other than a written
// byte's contains "write"; when a refused line changes the adapter, or a
// syntax error is not a refusal.

#include "busadapter.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>

static void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_adapter: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    BusAdapter adapter;
    adapter.setFormat(data[0] & 1 ? BusAdapter::HexFormat : BusAdapter::DecimalFormat);
    adapter.setMode(data[0] & 2 ? BusAdapter::I2cMode : BusAdapter::HizMode);
    adapter.setSupply(data[0] & 4);
    adapter.setPullup(data[0] & 8);
    adapter.clock().advance(25 * (data[0] >> 4));
    const QString command =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QVector<BusAdapter::Item> items;
    int errorAt = -1;
    const bool valid = BusAdapter::parse(command, &items, &errorAt);
    if (!valid && (errorAt < 0 || errorAt >= command.size()))
        fail("a syntax error outside the command");

    const QString before = adapter.statusText();
    bool refused = false;
    const QString output = adapter.execute(command, &refused);
    if (!output.startsWith(command) || (output.size() > command.size() && output.at(command.size()) != '\n'))
        fail("the output does not start with the echo, alone on its line");
    const QStringList lines = output.mid(command.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (refused && adapter.statusText() != before)
        fail("a refused line changed the adapter");
    const bool syntaxError = lines.size() == 1 && lines.first().startsWith(QLatin1String("Syntax error"));
    if (syntaxError && !refused)
        fail("a syntax error not reported as a refusal");

    int counts[4] = {};
    for (const BusAdapter::Item &item : items)
        ++counts[item.kind];
    int shown[4] = {};
    for (const QString &line : lines) {
        if (line == QLatin1String("I2C START BIT"))
            ++shown[BusAdapter::Item::Start];
        else if (line == QLatin1String("I2C STOP BIT"))
            ++shown[BusAdapter::Item::Stop];
        else if (line.startsWith(QLatin1String("WRITE: ")))
            ++shown[BusAdapter::Item::Write];
        else if (line.startsWith(QLatin1String("READ: ")))
            ++shown[BusAdapter::Item::Read];
        else if (line.contains(QLatin1String("write"), Qt::CaseInsensitive))
            fail("an adapter line holds the plug-in's anchor word");
    }
    for (int kind = 0; kind < 4; ++kind) {
        if (shown[kind] > counts[kind])
            fail("more on the bus than the command asked for");
    }
    if ((refused || !valid || !adapter.supply() || adapter.mode() != BusAdapter::I2cMode)
        && (shown[0] || shown[1] || shown[2] || shown[3]))
        fail("a refused command reached the bus");
    return 0;
}
