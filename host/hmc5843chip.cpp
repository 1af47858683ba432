/*
 * Plays the chip's side of bus transfers: starting a read may refill the data registers, then
 * bytes pass through one pointer that steps on and wraps.
 */
#include "hmc5843chip.h"

#include <QtMath>

Hmc5843Chip::Hmc5843Chip()
{
    powerUp();
}

void Hmc5843Chip::powerUp()
{
    registers = {0x10, 0x20, 0x02, 0, 0, 0, 0, 0, 0, 0x00, 'H', '4', '3'};
    pointer = 0;
    measured = {0, 0, 0};
}

void Hmc5843Chip::setField(int x, int y, int z)
{
    fixedField = true;
    field = {x, y, z};
}

void Hmc5843Chip::startRead()
{
    // Power-up leaves 0x02 here, so the data stay zero until a write clears both low bits.
    if ((registers[Mode] & 0x03) != 0)
        return;
    if (!fixedField) {
        const qreal angle = qDegreesToRadians(17.0 * turns++);
        field = {qRound(600 * qCos(angle)), qRound(600 * qSin(angle)), -420};
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Outside its range the chip reports -4096 for the axis.
        const int value = field[axis] < -2048 || field[axis] > 2047 ? -4096 : field[axis];
        measured[axis] = value;
        // High byte first, in two's complement: -420 is 0xFE5C, stored as 0xFE, then 0x5C.
        registers[DataXHigh + 2 * axis] = quint8(quint16(value) >> 8);
        registers[DataXHigh + 2 * axis + 1] = quint8(value);
    }
    registers[Status] = 0x01;
}

void Hmc5843Chip::write(quint8 byte, bool first)
{
    if (first) {
        pointer = byte % Count;
        return;
    }
    // A byte for a register past Mode is dropped, yet the pointer still moves on.
    if (pointer <= Mode)
        registers[pointer] = byte;
    advance();
}

quint8 Hmc5843Chip::read()
{
    const quint8 value = registers[pointer];
    advance();
    return value;
}
