/*
 * Hands each command line to an in-process BusAdapter and passes its answer on as a reply; waiting
 * just advances the simulation's clock.
 */
#include "simulatedadapter.h"
#include "busadapter.h"

#include <QTimer>

SimulatedAdapter::SimulatedAdapter(BusAdapter *bus, QObject *parent)
    : Adapter(AdapterProfile::simulated(), parent), m_bus(bus)
{
    connect(bus, &BusAdapter::changed, this, &Adapter::statusChanged);
    greet();
}

void SimulatedAdapter::transmit(const QString &line, Kind)
{
    // The zero timer lets transmit() return before answered() and ready() run, so a command sent
    // from either does not nest.
    QTimer::singleShot(0, this, [this, line] {
        bool refused = false;
        const QString answer = m_bus->execute(line, &refused);
        // The prompt is the one after the line, which may have changed it.
        answered(answer + QLatin1Char('\n') + m_bus->prompt(), refused ? Outcome::Refused : Outcome::Complete);
        ready();
    });
}

void SimulatedAdapter::letTimePass(qint64 ms)
{
    m_bus->clock().advance(ms);
}

QString SimulatedAdapter::describe() const
{
    return m_bus->statusText();
}
