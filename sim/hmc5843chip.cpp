#include "hmc5843chip.h"

#include <QtMath>

Hmc5843Chip::Hmc5843Chip()
{
    powerUp();
}

void Hmc5843Chip::powerUp()
{
    m_registers = {0x10, 0x20, 0x02, 0, 0, 0, 0, 0, 0, 0x00, 'H', '4', '3'};
    m_pointer = 0;
    m_measured = {0, 0, 0};
}

void Hmc5843Chip::setField(int x, int y, int z)
{
    m_fixedField = true;
    m_field = {x, y, z};
}

void Hmc5843Chip::startRead()
{
    if ((m_registers[Mode] & 0x03) != 0)
        return;
    if (!m_fixedField) {
        const qreal angle = qDegreesToRadians(17.0 * m_turns++);
        m_field = {qRound(600 * qCos(angle)), qRound(600 * qSin(angle)), -420};
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Outside its range the chip reports -4096 for the axis.
        const int value = m_field[axis] < -2048 || m_field[axis] > 2047 ? -4096 : m_field[axis];
        m_measured[axis] = value;
        m_registers[DataXHigh + 2 * axis] = quint8(quint16(value) >> 8);
        m_registers[DataXHigh + 2 * axis + 1] = quint8(value);
    }
    m_registers[Status] = 0x01;
}

void Hmc5843Chip::write(quint8 byte, bool first)
{
    if (first) {
        m_pointer = byte % Count;
        return;
    }
    if (m_pointer <= Mode)
        m_registers[m_pointer] = byte;
    advance();
}

quint8 Hmc5843Chip::read()
{
    const quint8 value = m_registers[m_pointer];
    advance();
    return value;
}
