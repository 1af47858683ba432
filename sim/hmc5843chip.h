#ifndef HMC5843CHIP_H
#define HMC5843CHIP_H

#include <QtGlobal>
#include <array>

class SimClock;

// A simulated HMC5843 magnetometer as the two-wire bus sees it: thirteen
// registers behind one register pointer, and measurements taken in time, at
// the rate and gain its configuration registers set, as the datasheet has it.
class Hmc5843Chip
{
public:
    enum Register { ConfigA, ConfigB, Mode, DataXHigh, Status = 9, IdentA, IdentB, IdentC, Count };
    enum StatusBit { Ready = 0x01, Lock = 0x02, RegulatorOn = 0x04 };
    enum MeasurementMode { Continuous, Single, Idle, Sleep };

    // What an axis reads when its field is beyond the gain's range.
    static constexpr int Overflow = -4096;
    // How long a single measurement takes, the one at power-up among them.
    static constexpr int MeasurementMs = 8;
    // The field of the self-test's bias on each axis, in gauss: what a bias
    // mode's data read, whatever the outside field.
    static constexpr double BiasGauss = 0.55;

    explicit Hmc5843Chip(const SimClock &clock);

    // The supply has come on: registers to their power-up values, and one
    // measurement shortly after. Without supply the chip measures nothing.
    void powerUp();
    void powerDown();

    int busAddress() const { return m_address; }
    void setBusAddress(int sevenBitAddress) { m_address = sevenBitAddress; }

    // The field at the chip, in gauss. Without one set it turns like a
    // compass on a turntable, once a minute.
    void setField(double x, double y, double z);
    void clearField()
    {
        update();
        m_fixedField = false;
    }

    // Counts per gauss at the gain configuration register B sets, and the
    // field in gauss that the gain can measure either way.
    int gain() const;
    double range() const;

    // The axes as the bus last read them out of the data registers (two's
    // complement, most significant byte first).
    std::array<int, 3> dataAsRead() const;
    // When the measurement that the bus last read out was taken.
    qint64 dataAsReadMeasuredAt() const { return m_readOutMeasuredAt; }

    // The first byte of a write transfer sets the pointer; the rest are data.
    void write(quint8 byte, bool first);
    quint8 read();
    // A byte the master writes inside a read transfer: the chip is
    // transmitting then, takes nothing and moves its pointer on.
    void skip();

    // A register's value now, without moving the pointer.
    quint8 registerValue(int reg);

private:
    void update();
    void measure(qint64 at);
    void schedule();
    quint8 valueAt(int reg) const;
    void advance(bool reading);
    int measurementMode() const { return m_registers[Mode] & 0x03; }
    qint64 periodMs() const;

    const SimClock &m_clock;
    std::array<quint8, Count> m_registers{};
    int m_pointer = 0;
    int m_address = 0x1E;
    bool m_powered = false;
    bool m_ready = false;
    // The data registers read since the last measurement was placed, a bit
    // each; some but not all of them set is the LOCK state.
    int m_dataRead = 0;
    // When the next measurement is due; negative when none is.
    qint64 m_nextMeasurement = -1;
    bool m_fixedField = false;
    std::array<double, 3> m_field{};
    qint64 m_dataMeasuredAt = -1;
    std::array<quint8, 6> m_readOut{};
    qint64 m_readOutMeasuredAt = -1;
};

#endif
