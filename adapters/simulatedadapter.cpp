#include "simulatedadapter.h"
#include "busadapter.h"

#include <QTimer>

SimulatedAdapter::SimulatedAdapter(BusAdapter *bus, QObject *parent)
    : Adapter(AdapterProfile::simulated(), parent), m_bus(bus)
{
    connect(bus, &BusAdapter::changed, this, &Adapter::statusChanged);
    greet();
}

void SimulatedAdapter::transmit(const QString &line, Kind kind)
{
    // The line crosses when the simulation takes it, after the greeting
    // of the constructor has been heard of too.
    QTimer::singleShot(0, this, [this, line, kind] {
        emit wrote((kind == Kind::Greeting ? profile().greeting : line + profile().lineEnding).toLatin1());
        bool refused = false;
        const QString answer = m_bus->execute(line, &refused);
        emit received(m_bus->onTheLine(answer), true);
        // The prompt is the one after the line, which may have changed it.
        answered(answer + QLatin1Char('\n') + m_bus->prompt(), refused ? Outcome::Refused : Outcome::Complete);
        ready();
    });
}

void SimulatedAdapter::letTimePass(qint64 ms)
{
    m_bus->clock().advance(ms);
}

qint64 SimulatedAdapter::clockUs() const
{
    return m_bus->clock().now() * 1000;
}

QString SimulatedAdapter::describe() const
{
    return m_bus->statusText();
}
