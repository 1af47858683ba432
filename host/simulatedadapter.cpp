/*
 * Hands the adapter calls straight to a BusAdapter, which it does not own and which must outlive
 * it. The bus's changed signal becomes statusChanged, so the setters emit nothing themselves.
 */
#include "simulatedadapter.h"
#include "busadapter.h"

SimulatedAdapter::SimulatedAdapter(BusAdapter *bus, QObject *parent) : Adapter(parent), m_bus(bus)
{
    connect(bus, &BusAdapter::changed, this, &Adapter::statusChanged);
}

void SimulatedAdapter::send(const QString &command)
{
    // Emitted before send() returns, as execute() gives the finished text.
    emit reply(m_bus->execute(command));
}

QString SimulatedAdapter::statusText() const
{
    return m_bus->statusText();
}

void SimulatedAdapter::setFormat(int format)
{
    m_bus->setFormat(format);
}

void SimulatedAdapter::setMode(int mode)
{
    m_bus->setMode(mode);
}

void SimulatedAdapter::setSupply(bool on)
{
    m_bus->setSupply(on);
}

void SimulatedAdapter::setPullup(bool on)
{
    m_bus->setPullup(on);
}
