#ifndef HMC5843CHIP_H
#define HMC5843CHIP_H

#include <QtGlobal>
#include <array>

// A simulated HMC5843 magnetometer as the two-wire bus sees it: thirteen
// registers behind one register pointer.
class Hmc5843Chip
{
public:
    enum Register { ConfigA, ConfigB, Mode, DataXHigh, Status = 9, IdentA, IdentB, IdentC, Count };

    Hmc5843Chip();

    // Registers and pointer back to their power-on values.
    void powerUp();

    int busAddress() const { return m_address; }
    void setBusAddress(int sevenBitAddress) { m_address = sevenBitAddress; }

    // The field in counts; without one set, the chip turns slowly like a
    // compass on a turntable, a little further at every measurement.
    void setField(int x, int y, int z);
    void clearField() { m_fixedField = false; }
    // The field of the last measurement, as the data registers hold it.
    std::array<int, 3> lastMeasurement() const { return m_measured; }

    // A read transfer has begun: in continuous mode that takes a measurement.
    void startRead();
    // The first byte of a write transfer sets the pointer; the rest are data.
    void write(quint8 byte, bool first);
    quint8 read();

    quint8 registerValue(int reg) const { return m_registers[reg]; }

private:
    void advance() { m_pointer = (m_pointer + 1) % Count; }

    std::array<quint8, Count> m_registers{};
    int m_pointer = 0;
    int m_address = 0x1E;
    bool m_fixedField = false;
    std::array<int, 3> m_field{};
    std::array<int, 3> m_measured{};
    int m_turns = 0;
};

#endif
