#include "busadapter.h"

#include <QStringList>

BusAdapter::BusAdapter(SimClock::Kind clock, QObject *parent) : QObject(parent), m_clock(clock) {}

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

void BusAdapter::setSupply(bool on)
{
    // The chip powers up when its supply comes on.
    if (on && !m_supply)
        m_chip.powerUp();
    else if (!on)
        m_chip.powerDown();
    m_supply = on;
    emit changed();
}

void BusAdapter::setPullup(bool on)
{
    m_pullup = on;
    emit changed();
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

QString BusAdapter::byteText(quint8 byte) const
{
    return m_format == HexFormat
               ? "0x" + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper()
               : QString::number(byte);
}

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

QString BusAdapter::execute(const QString &command)
{
    QStringList out{prompt() + command};
    if (command.trimmed().isEmpty())
        return out.first();
    QVector<Item> items;
    int errorAt = 0;
    // A refused command gets one line and leaves the bus alone.
    if (!parse(command, &items, &errorAt))
        out << QStringLiteral("Syntax error at column %1").arg(errorAt + 1);
    else if (m_mode != I2cMode)
        out << QStringLiteral("No bus here: the adapter is in mode %1, not I2C (4)").arg(m_mode);
    else if (!m_supply)
        out << QStringLiteral("The power supply is off: the bus is not driven");
    if (out.size() > 1)
        return out.join('\n');

    // Without pull-ups the lines never rise, so nothing acknowledges and
    // every bit reads 0; with them, a bus that nobody drives reads all 1s.
    const bool busWorks = m_pullup;
    const quint8 idleBus = m_pullup ? 0xFF : 0x00;
    bool addressNext = false;
    bool answered = false;
    bool reading = false;
    bool firstData = false;
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        switch (item.kind) {
        case Item::Start:
            out << QStringLiteral("I2C START BIT");
            addressNext = true;
            break;
        case Item::Stop:
            out << QStringLiteral("I2C STOP BIT");
            addressNext = answered = false;
            break;
        case Item::Write: {
            const bool address = addressNext;
            addressNext = false;
            bool acknowledged = answered;
            if (address) {
                reading = item.byte & 1;
                answered = acknowledged =
                    busWorks && m_chipOnBus && (item.byte >> 1) == m_chip.busAddress();
                firstData = true;
            } else if (answered && !reading) {
                m_chip.write(item.byte, firstData);
                firstData = false;
            } else if (answered) {
                // Inside a read transfer the chip is transmitting: it takes
                // no byte from the master and acknowledges none.
                m_chip.skip();
                acknowledged = false;
            }
            out << QStringLiteral("WRITE: %1 %2").arg(byteText(item.byte), acknowledged ? "ACK" : "NACK");
            break;
        }
        case Item::Read: {
            // Nobody answering, the adapter clocks the transfer on all the
            // same and reads the idle bus.
            const quint8 byte = answered && reading ? m_chip.read() : idleBus;
            // The master does not acknowledge the last byte before a stop.
            const bool last = i + 1 == items.size() || items.at(i + 1).kind == Item::Stop;
            out << QStringLiteral("READ: %1 %2").arg(byteText(byte), last ? "NACK" : "ACK");
            break;
        }
        }
    }
    return out.join('\n');
}
