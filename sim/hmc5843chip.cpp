#include "hmc5843chip.h"
#include "simclock.h"

#include <QtMath>

#include <limits>

namespace {

// By the gain bits of configuration register B: counts per gauss, and the
// field range in gauss.
constexpr int gains[8] = {1620, 1300, 970, 780, 530, 460, 390, 280};
constexpr double ranges[8] = {0.7, 1.0, 1.5, 2.0, 3.2, 3.8, 4.5, 6.5};
// By the rate bits of configuration register A: milliseconds between
// measurements, 0.5 to 50 Hz; the reserved value runs at the default 10 Hz.
constexpr qint64 periods[8] = {2000, 1000, 500, 200, 100, 50, 20, 100};
// The clock stops short of qint64's end by more than a time here ever adds
// to it: two of the longest periods.
static_assert(SimClock::End <= std::numeric_limits<qint64>::max() - 2 * periods[0],
              "the chip's times could overflow");

const int allData = 0x3F;
// The bits a register keeps; the others read 0.
constexpr quint8 writable[3] = {0x1F, 0xE0, 0x03};

} // namespace

Hmc5843Chip::Hmc5843Chip(const SimClock &clock) : m_clock(clock) {}

void Hmc5843Chip::powerUp()
{
    m_registers = {0x10, 0x20, Single, 0, 0, 0, 0, 0, 0, 0, 'H', '4', '3'};
    m_pointer = 0;
    m_powered = true;
    m_ready = false;
    m_dataRead = 0;
    m_nextMeasurement = m_clock.now() + MeasurementMs;
}

void Hmc5843Chip::powerDown()
{
    m_powered = false;
    m_nextMeasurement = -1;
}

void Hmc5843Chip::setField(double x, double y, double z)
{
    // Measurements already due were taken in the old field.
    update();
    m_fixedField = true;
    m_field = {x, y, z};
}

int Hmc5843Chip::gain() const
{
    return gains[m_registers[ConfigB] >> 5];
}

double Hmc5843Chip::range() const
{
    return ranges[m_registers[ConfigB] >> 5];
}

qint64 Hmc5843Chip::periodMs() const
{
    return periods[(m_registers[ConfigA] >> 2) & 0x07];
}

std::array<int, 3> Hmc5843Chip::dataAsRead() const
{
    std::array<int, 3> axes{};
    for (int axis = 0; axis < 3; ++axis)
        axes[axis] = qint16(m_readOut[2 * axis] << 8 | m_readOut[2 * axis + 1]);
    return axes;
}

// Takes the measurements that have fallen due since the last look.
void Hmc5843Chip::update()
{
    const qint64 now = m_clock.now();
    while (m_powered && m_nextMeasurement >= 0 && m_nextMeasurement <= now) {
        if (measurementMode() == Continuous) {
            // Each measurement replaces the one before, so of a long stretch
            // of them only the last is taken.
            const qint64 period = periodMs();
            m_nextMeasurement += (now - m_nextMeasurement) / period * period;
            measure(m_nextMeasurement);
            m_nextMeasurement += period;
        } else {
            measure(m_nextMeasurement);
            // A single measurement leaves the chip idle.
            m_registers[Mode] = (m_registers[Mode] & ~0x03) | Idle;
            m_nextMeasurement = -1;
        }
    }
}

void Hmc5843Chip::measure(qint64 at)
{
    // Data half read out is locked: the measurement is lost.
    if (m_dataRead != 0)
        return;
    std::array<double, 3> field = m_field;
    const int bias = m_registers[ConfigA] & 0x03;
    if (bias == 1 || bias == 2) {
        // One acquisition with the bias less one without it: the outside
        // field drops out.
        field.fill(bias == 1 ? BiasGauss : -BiasGauss);
    } else if (!m_fixedField) {
        const double angle = 2 * M_PI * double(at % 60000) / 60000.0;
        field = {0.46 * qCos(angle), 0.46 * qSin(angle), -0.32};
    }
    for (int axis = 0; axis < 3; ++axis) {
        const double gauss = field[axis];
        int counts = qRound(gauss * gain());
        if (qAbs(gauss) > range() || counts < -2048 || counts > 2047)
            counts = Overflow;
        m_registers[DataXHigh + 2 * axis] = quint8(quint16(counts) >> 8);
        m_registers[DataXHigh + 2 * axis + 1] = quint8(counts);
    }
    m_dataMeasuredAt = at;
    m_ready = true;
}

// A write to the mode or a configuration register starts over: a continuous
// run's first measurement comes after two periods.
void Hmc5843Chip::schedule()
{
    switch (measurementMode()) {
    case Continuous:
        m_nextMeasurement = m_clock.now() + 2 * periodMs();
        break;
    case Single:
        m_nextMeasurement = m_clock.now() + MeasurementMs;
        break;
    default:
        m_nextMeasurement = -1;
    }
}

void Hmc5843Chip::write(quint8 byte, bool first)
{
    update();
    if (first) {
        m_pointer = byte;
        return;
    }
    if (m_pointer <= Mode) {
        m_registers[m_pointer] = byte & writable[m_pointer];
        // Writing the mode register also releases the data.
        if (m_pointer == Mode)
            m_dataRead = 0;
        schedule();
    }
    advance(false);
}

quint8 Hmc5843Chip::read()
{
    update();
    const quint8 value = valueAt(m_pointer);
    if (m_pointer >= DataXHigh && m_pointer < Status) {
        m_readOut[m_pointer - DataXHigh] = value;
        m_readOutMeasuredAt = m_dataMeasuredAt;
        m_dataRead |= 1 << (m_pointer - DataXHigh);
        // All six read: the data are free for the next measurement.
        if (m_dataRead == allData) {
            m_dataRead = 0;
            m_ready = false;
        }
    }
    advance(true);
    return value;
}

void Hmc5843Chip::skip()
{
    update();
    advance(true);
}

quint8 Hmc5843Chip::registerValue(int reg)
{
    update();
    return valueAt(reg);
}

quint8 Hmc5843Chip::valueAt(int reg) const
{
    if (reg == Status)
        return (m_ready ? Ready : 0) | (m_dataRead ? Lock : 0) | (m_powered ? RegulatorOn : 0);
    return reg >= 0 && reg < Count ? m_registers[reg] : 0;
}

// Reading on from the status register goes back to the data, so that a
// driver can read data and status again and again; from the last
// identification register, or any address past it, the pointer goes back to
// the start.
void Hmc5843Chip::advance(bool reading)
{
    if (reading && m_pointer == Status)
        m_pointer = DataXHigh;
    else if (m_pointer >= IdentC)
        m_pointer = ConfigA;
    else
        ++m_pointer;
}
