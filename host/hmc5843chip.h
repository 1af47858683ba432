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

    int busAddress() const { return address; }
    void setBusAddress(int sevenBitAddress) { address = sevenBitAddress; }

    // The field in counts; without one set, the chip turns slowly like a
    // compass on a turntable, a little further at every measurement.
    void setField(int x, int y, int z);
    void clearField() { fixedField = false; }
    // The field of the last measurement, as the data registers hold it.
    std::array<int, 3> lastMeasurement() const { return measured; }

    // A read transfer has begun: in continuous mode that takes a measurement.
    void startRead();
    // The first byte of a write transfer sets the pointer; the rest are data.
    void write(quint8 byte, bool first);
    quint8 read();

    quint8 registerValue(int reg) const { return registers[reg]; }

private:
    void advance() { pointer = (pointer + 1) % Count; }

    std::array<quint8, Count> registers{};
    int pointer = 0;
    int address = 0x1E;
    bool fixedField = false;
    std::array<int, 3> field{};
    std::array<int, 3> measured{};
    int turns = 0;
};

#endif
