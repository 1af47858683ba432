#ifndef SIMULATEDADAPTER_H
#define SIMULATEDADAPTER_H

#include "adapter.h"

class BusAdapter;

// The simulated adapter and chip, in-process. Its console answers as the
// one on simadapter's line does, the prompt after each answer, and its
// answers come through the event loop, as a line's do; the bytes it tells
// of are those simadapter's line would carry, at the simulated clock's
// times.
class SimulatedAdapter : public Adapter
{
    Q_OBJECT

public:
    // Greets the adapter, as a line is greeted when it opens.
    explicit SimulatedAdapter(BusAdapter *bus, QObject *parent = nullptr);

    void letTimePass(qint64 ms) override;
    qint64 clockUs() const override;
    BusAdapter *simulation() const override { return m_bus; }

protected:
    void transmit(const QString &line, Kind kind) override;
    QString describe() const override;
    QString chosenMark() const override { return QLatin1String(SimulationChosenMark); }

private:
    BusAdapter *m_bus;
};

#endif
