/*
 * Runs one line of console text against the simulated chip and builds the answer. execute() tries
 * help, then set-up, and only then parses the line into items, which transfer() plays in order
 * through writeByte() and readByte(). Those two share m_transfer, which remembers between items
 * whether the next byte is an address, the register pointer or data. The whole line is parsed, and
 * mode and supply are checked, before the first item reaches the chip, so a line with a syntax
 * error has no partial effect.
 */
#include "busadapter.h"
#include "quoting.h"

#include <QStringList>

BusAdapter::BusAdapter(SimClock::Kind clock, QObject *parent) : QObject(parent), m_clock(clock) {}

// Stores the number as given; setUp() is where typed values are checked. changed() goes out even
// when the value is the same.
void BusAdapter::setFormat(int format)
{
    m_format = format;
    emit changed();
}

void BusAdapter::setMode(int mode)
{
    m_mode = mode;
    emit changed();
}

// Turning on a supply that is already on leaves the chip's registers and pointer alone; only going
// from off to on resets them.
void BusAdapter::setSupply(bool on)
{
    // The chip powers up when its supply comes on.
    if (on && !m_supply)
        m_chip.powerUp();
    else if (!on)
        m_chip.powerDown();
    // Set and announced after the chip has changed, so a slot on changed() finds the two in step.
    m_supply = on;
    emit changed();
}

void BusAdapter::setPullup(bool on)
{
    m_pullup = on;
    emit changed();
}

// Each setter emits changed(), so one call sends it four times. A chip that already has power
// keeps its registers.
void BusAdapter::setUpForI2c()
{
    setFormat(HexFormat);
    setMode(I2cMode);
    setSupply(true);
    setPullup(true);
}

void BusAdapter::setChipOnBus(bool on)
{
    m_chipOnBus = on;
    emit changed();
}

QString BusAdapter::prompt() const
{
    return m_mode == I2cMode ? QStringLiteral("I2C>") : QStringLiteral("HiZ>");
}

// Taken by value because the line ends are replaced in place: "a\nb" in I2C mode becomes
// "a\r\nb\r\nI2C>".
QByteArray BusAdapter::onTheLine(QString answer) const
{
    answer.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return (answer + QLatin1String("\r\n") + prompt()).toLatin1();
}

QString BusAdapter::statusText() const
{
    return QStringLiteral("Format: %1 (%2) | Mode: %3 (%4) | Supply: %5 | Pull-ups: %6")
        .arg(m_format == HexFormat ? "hex" : "decimal")
        .arg(m_format)
        .arg(m_mode == I2cMode ? "I2C" : "HiZ")
        .arg(m_mode)
        .arg(m_supply ? "on" : "off", m_pullup ? "on" : "off")
        + (m_chipOnBus ? "" : " | No chip on the bus");
}

// No line holds "write": the plug-ins anchor their replies on that word.
QString BusAdapter::helpText()
{
    return QStringLiteral(
        "The two-wire bus (mode 4), items separated by spaces:\n"
        "  [              start condition\n"
        "  ]              stop condition\n"
        "  0xHH           a byte to the chip: \"0x\" and exactly two hex digits; after\n"
        "                 a start, the chip's address (0x3C to send to it, 0x3D to read)\n"
        "  r              a byte from the chip; rrr reads three\n"
        "  e.g. [0x3C 0x0A][0x3D rrr] reads the chip's identification, \"H43\"\n"
        "Set-up:\n"
        "  format 0       bytes shown in hex; format 1 in decimal\n"
        "  mode 1         HiZ, no bus; mode 4 I2C\n"
        "  supply on|off  the chip's power supply\n"
        "  pullup on|off  the bus's pull-up resistors\n"
        "  chip on|off    the chip on the bus, or taken off it\n"
        "In a script: wait MS lets MS milliseconds pass; # begins a comment\n"
        "help or ?        this list");
}

// NotSetUp tells execute() to try the line as bus notation, so a known name with a bad value has
// to give SetUpRefused instead.
BusAdapter::SetUpResult BusAdapter::setUp(const QString &line, QString *refusal)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    // Splitting an empty line still gives one empty word, so first() is valid and a blank line
    // ends as NotSetUp.
    const QString name = words.first();
    const QString value = words.mid(1).join(QLatin1Char(' '));
    if (name == QLatin1String("format") || name == QLatin1String("mode")) {
        const bool format = name == QLatin1String("format");
        bool number = false;
        const int n = value.toInt(&number);
        // Being a number is not enough: "mode 2" converts, but is neither HizMode nor I2cMode and
        // is refused.
        const bool known = number && words.size() == 2
                           && (format ? n == HexFormat || n == DecimalFormat : n == HizMode || n == I2cMode);
        if (!known) {
            *refusal = (format ? QStringLiteral("format wants 0 (hex) or 1 (decimal), not %1")
                               : QStringLiteral("mode wants 1 (HiZ) or 4 (I2C), not %1"))
                           .arg(Quoting::quoted(value));
            return SetUpRefused;
        }
        format ? setFormat(n) : setMode(n);
        return SetUpDone;
    }
    // The three switches share one signature, so one on/off check serves them all; null marks a
    // word that names none of them.
    void (BusAdapter::*onOff)(bool) = name == QLatin1String("supply")   ? &BusAdapter::setSupply
                                      : name == QLatin1String("pullup") ? &BusAdapter::setPullup
                                      : name == QLatin1String("chip")   ? &BusAdapter::setChipOnBus
                                                                        : nullptr;
    if (!onOff)
        return NotSetUp;
    if (value != QLatin1String("on") && value != QLatin1String("off")) {
        *refusal = QStringLiteral("%1 wants on or off, not %2").arg(name, Quoting::quoted(value));
        return SetUpRefused;
    }
    (this->*onOff)(value == QLatin1String("on"));
    return SetUpDone;
}

QString BusAdapter::byteText(quint8 byte) const
{
    // The prefix is joined on after toUpper(), which would make it "0X": 10 shows as 0x0A, or as
    // 10 in decimal.
    return m_format == HexFormat
               ? "0x" + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper()
               : QString::number(byte);
}

// A character outside Latin-1 becomes 0 here and so ends at -1 like any other that is no hex
// digit.
static int hexValue(QChar c)
{
    const char ch = c.toLatin1();
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// On failure *errorAt is the zero-based index of the item that does not fit, and items keeps what
// came before it. A byte must be followed by a space, a bracket, an r or the end: "[0x3C0x0A]"
// fails at index 1, where the first byte begins.
bool BusAdapter::parse(const QString &command, QVector<Item> *items, int *errorAt)
{
    items->clear();
    for (int i = 0; i < command.size();) {
        const QChar c = command.at(i);
        if (c == ' ') {
            ++i;
        } else if (c == '[' || c == ']') {
            items->append(Item{c == QLatin1Char('[') ? Item::Start : Item::Stop});
            ++i;
        } else if (c == 'r') {
            items->append(Item{Item::Read});
            ++i;
        } else if (QStringView(command).mid(i, 2) == QLatin1String("0x") && i + 4 <= command.size()
                   && hexValue(command.at(i + 2)) >= 0 && hexValue(command.at(i + 3)) >= 0
                   && (i + 4 == command.size() || QStringLiteral(" []r").contains(command.at(i + 4)))) {
            items->append(Item{Item::Write, quint8(hexValue(command.at(i + 2)) * 16 + hexValue(command.at(i + 3)))});
            i += 4;
        } else {
            *errorAt = i;
            return false;
        }
    }
    return true;
}

QString BusAdapter::execute(const QString &line, bool *refused)
{
    QStringList out{line};
    bool notTaken = false;
    const QString command = line.trimmed();
    QString why;
    if (command == QLatin1String("help") || command == QLatin1String("?")) {
        out << helpText();
    } else if (const SetUpResult result = setUp(command, &why); result != NotSetUp) {
        notTaken = result == SetUpRefused;
        out << (notTaken ? why : statusText());
    } else if (!command.isEmpty()) {
        // Parsed as typed, so that a syntax error's column is the typist's.
        QVector<Item> items;
        int errorAt = 0;
        notTaken = !parse(line, &items, &errorAt);
        // Only a syntax error counts as not taken. In HiZ mode "[0x3" is refused at column 2,
        // while "[0x3C" is taken and answered with "No bus here".
        why = notTaken ? QStringLiteral("Syntax error at column %1 (help lists the commands)").arg(errorAt + 1)
                    : refusal();
        out << (why.isEmpty() ? transfer(items) : QStringList{why});
    }
    if (refused)
        *refused = notTaken;
    return out.join('\n');
}

// Why a command in valid notation cannot run now; it leaves the bus alone.
QString BusAdapter::refusal() const
{
    // Missing pull-ups or a missing chip do not stop a command: the transfer runs and shows NACKs.
    if (m_mode != I2cMode)
        return QStringLiteral("No bus here: the adapter is in mode %1, not I2C (4)").arg(m_mode);
    if (!m_supply)
        return QStringLiteral("The power supply is off: the bus is not driven");
    return QString();
}

QStringList BusAdapter::transfer(const QVector<Item> &items)
{
    QStringList out;
    // A transfer left open by the line before is not carried on; bytes ahead of a start find
    // nobody addressed.
    m_transfer = Transfer::Idle;
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        switch (item.kind) {
        case Item::Start:
            out << QStringLiteral("I2C START BIT");
            // Also reached without a stop before it, as a repeated start. The register pointer
            // lives in the chip and survives: after [0x3C 0x0A] it is 10, so [0x3D rrr] reads
            // 0x48, 0x34, 0x33, "H43".
            m_transfer = Transfer::Address;
            break;
        case Item::Stop:
            out << QStringLiteral("I2C STOP BIT");
            m_transfer = Transfer::Idle;
            break;
        case Item::Write: {
            const bool acknowledged = writeByte(item.byte);
            out << QStringLiteral("WRITE: %1 %2").arg(byteText(item.byte), acknowledged ? "ACK" : "NACK");
            break;
        }
        case Item::Read: {
            const quint8 byte = readByte();
            // The master does not acknowledge the last byte before a stop.
            const bool last = i + 1 == items.size() || items.at(i + 1).kind == Item::Stop;
            // The word is for the display only; the chip is not told of the acknowledgement.
            out << QStringLiteral("READ: %1 %2").arg(byteText(byte), last ? "NACK" : "ACK");
            break;
        }
        }
    }
    return out;
}

// Whether the byte written is acknowledged. Without pull-ups the lines never
// rise, so nothing can acknowledge.
bool BusAdapter::writeByte(quint8 byte)
{
    switch (m_transfer) {
    case Transfer::Address: {
        // The upper seven bits are the address and the lowest the direction: 0x3C and 0x3D both
        // give 0x1E, the first to write, the second to read.
        const bool answered = m_pullup && m_chipOnBus && (byte >> 1) == m_chip.busAddress();
        m_transfer = !answered ? Transfer::Unanswered : (byte & 1) ? Transfer::Reading : Transfer::Pointer;
        return answered;
    }
    case Transfer::Pointer:
        m_chip.write(byte, true);
        m_transfer = Transfer::Writing;
        return true;
    case Transfer::Writing:
        // Acknowledged whatever the register: the chip drops bytes meant for data, status or
        // identification registers, but its pointer still moves on.
        m_chip.write(byte, false);
        return true;
    case Transfer::Reading:
        // The chip is transmitting: it takes no byte from the master and
        // acknowledges none, but its pointer moves on.
        m_chip.skip();
        return false;
    case Transfer::Idle:
    // Unanswered lasts until the next start or stop, so the bytes after a wrong address are NACKed
    // too.
    case Transfer::Unanswered:
        break;
    }
    return false;
}

// With nobody answering, the adapter clocks the transfer on all the same and
// reads the idle bus: all 1s with the pull-ups on, all 0s without.
quint8 BusAdapter::readByte()
{
    // Only an acknowledged read address leads here, so a read after 0x3C, or without a start,
    // leaves the chip's pointer and data lock untouched.
    if (m_transfer == Transfer::Reading)
        return m_chip.read();
    return m_pullup ? 0xFF : 0x00;
}
