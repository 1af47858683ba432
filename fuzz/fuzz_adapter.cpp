// Fuzzes the simulated adapter's console. Input: byte 0 sets the adapter's
// state (bit 0 hex format, bit 1 I2C mode, bit 2 supply, bit 3 pull-ups,
// bits 4 to 7 how many 25 ms steps of simulated time pass before the first
// line); byte 1 the chip (bit 0 off the bus, bit 1 a fixed field from bytes
// 2 to 4); the rest is lines of console text as UTF-8, 7 ms apart.
//
// Each bus command is followed on a copy of the chip, as the bus drives a
// chip: the address byte after a start chooses it or nobody, its lowest bit
// reading; the first byte written sets the register pointer; a byte written
// while the chip transmits only moves the pointer on; a byte read is the
// chip's when it was addressed to read, the idle bus's otherwise (all 1s
// with the pull-ups on, 0s without); the last byte before a stop or the
// command's end is not acknowledged.
//
// Aborts when the output does not start with the line as typed; when a READ
// line shows another byte than the chip gave, in another format than the
// one set, or is missing or extra; when the chip ends in another state than
// its copy; when an adapter line other than a written byte's contains
// "write"; when a refused line changes the adapter, or a syntax error is not
// a refusal.

#include "busadapter.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_adapter: %s\n", what);
    std::abort();
}

// The chip's seven-bit address: 0x3C to write to it, 0x3D to read.
constexpr int ChipAddress = 0x3C >> 1;

struct ReadLine
{
    int byte;
    bool acknowledged;
};

// The bytes read, in order, as the bus must show them; the copy of the
// chip is driven as the bus drives the chip.
QVector<ReadLine> expectedReads(const QVector<BusAdapter::Item> &items, const BusAdapter &adapter, Hmc5843Chip &chip)
{
    enum { Idle, Address, Nobody, Pointer, Writing, Reading } at = Idle;
    QVector<ReadLine> reads;
    for (int i = 0; i < items.size(); ++i) {
        const BusAdapter::Item &item = items.at(i);
        switch (item.kind) {
        case BusAdapter::Item::Start:
            at = Address;
            break;
        case BusAdapter::Item::Stop:
            at = Idle;
            break;
        case BusAdapter::Item::Write:
            if (at == Address)
                at = !adapter.pullup() || !adapter.chipOnBus() || item.byte >> 1 != ChipAddress ? Nobody
                     : item.byte & 1                                                            ? Reading
                                                                                                : Pointer;
            else if (at == Pointer || at == Writing)
                chip.write(item.byte, std::exchange(at, Writing) == Pointer);
            else if (at == Reading)
                chip.skip();
            break;
        case BusAdapter::Item::Read: {
            const bool last = i + 1 == items.size() || items.at(i + 1).kind == BusAdapter::Item::Stop;
            reads.append({at == Reading ? chip.read() : adapter.pullup() ? 0xFF : 0x00, !last});
            break;
        }
        }
    }
    return reads;
}

// "READ: " and the byte in the format set, then ACK or NACK.
bool readLine(const QString &line, bool hex, ReadLine *read)
{
    static const QRegularExpression hexLine(QStringLiteral("^READ: 0x([0-9A-Fa-f]{2}) (ACK|NACK)$"));
    static const QRegularExpression decimalLine(QStringLiteral("^READ: ([0-9]{1,3}) (ACK|NACK)$"));
    const QRegularExpressionMatch match = (hex ? hexLine : decimalLine).match(line);
    if (!match.hasMatch())
        return false;
    read->byte = match.captured(1).toInt(nullptr, hex ? 16 : 10);
    read->acknowledged = match.captured(2) == QLatin1String("ACK");
    return read->byte <= 0xFF;
}

void checkLine(BusAdapter &adapter, const QString &command)
{
    QVector<BusAdapter::Item> items;
    int errorAt = -1;
    const bool valid = BusAdapter::parse(command, &items, &errorAt);
    if (!valid && (errorAt < 0 || errorAt >= command.size()))
        fail("a syntax error outside the command");

    const QString before = adapter.statusText();
    const bool onBus = adapter.mode() == BusAdapter::I2cMode && adapter.supply();
    const bool hex = adapter.format() == BusAdapter::HexFormat;
    Hmc5843Chip chip(adapter.chip());
    bool refused = false;
    const QString output = adapter.execute(command, &refused);
    // Compared, not startsWith(): an empty line's echo may be a null string.
    if (output.left(command.size()) != command || (output.size() > command.size() && output.at(command.size()) != '\n'))
        fail("the output does not start with the echo, alone on its line");
    const QStringList lines = output.mid(command.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (refused && adapter.statusText() != before)
        fail("a refused line changed the adapter");
    const bool syntaxError = lines.size() == 1 && lines.first().startsWith(QLatin1String("Syntax error"));
    if (syntaxError && !refused)
        fail("a syntax error not reported as a refusal");

    const bool transfer = valid && !items.isEmpty() && onBus;
    const QVector<ReadLine> expected = transfer ? expectedReads(items, adapter, chip) : QVector<ReadLine>();

    QVector<ReadLine> shown;
    bool bus = false;
    for (const QString &line : lines) {
        const bool event = line == QLatin1String("I2C START BIT") || line == QLatin1String("I2C STOP BIT")
                           || line.startsWith(QLatin1String("WRITE: ")) || line.startsWith(QLatin1String("READ: "));
        bus = bus || event;
        if (line.startsWith(QLatin1String("READ: "))) {
            ReadLine read;
            if (!readLine(line, hex, &read))
                fail("a READ line not in the format set");
            shown.append(read);
        } else if (!event && line.contains(QLatin1String("write"), Qt::CaseInsensitive)) {
            fail("an adapter line holds the plug-in's anchor word");
        }
    }
    if (bus && !transfer)
        fail("a command reached the bus that the adapter could not run");
    if (shown.size() != expected.size())
        fail("not one READ line for each byte read");
    for (int i = 0; i < shown.size(); ++i) {
        if (shown.at(i).byte != expected.at(i).byte)
            fail("a READ line shows another byte than the chip's");
        if (shown.at(i).acknowledged != expected.at(i).acknowledged)
            fail("a byte read acknowledged or not against its place before a stop");
    }
    if (transfer) {
        for (int reg = 0; reg < Hmc5843Chip::Count; ++reg) {
            if (chip.registerValue(reg) != adapter.chip().registerValue(reg))
                fail("the chip's registers are not what the command made of them");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    BusAdapter adapter;
    adapter.setFormat(data[0] & 1 ? BusAdapter::HexFormat : BusAdapter::DecimalFormat);
    adapter.setMode(data[0] & 2 ? BusAdapter::I2cMode : BusAdapter::HizMode);
    adapter.setSupply(data[0] & 4);
    adapter.setPullup(data[0] & 8);
    adapter.setChipOnBus(!(data[1] & 1));
    size_t at = 2;
    if ((data[1] & 2) && size >= 5) {
        // -1.28 to 1.27 gauss: some within the gains' ranges, some not.
        adapter.chip().setField(qint8(data[2]) / 100.0, qint8(data[3]) / 100.0, qint8(data[4]) / 100.0);
        at = 5;
    }
    adapter.clock().advance(25 * (data[0] >> 4));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + at), int(size - at));
    // At most 64 lines: an input must take little time.
    const QStringList commands = text.split(QLatin1Char('\n')).mid(0, 64);
    for (const QString &command : commands) {
        checkLine(adapter, command);
        adapter.clock().advance(7);
    }
    return 0;
}
