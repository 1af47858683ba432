#ifndef SIMULATEDADAPTER_H
#define SIMULATEDADAPTER_H

#include "adapter.h"

class BusAdapter;

// The simulated adapter and chip, in-process: every reply whole and at once.
class SimulatedAdapter : public Adapter
{
    Q_OBJECT

public:
    explicit SimulatedAdapter(BusAdapter *bus, QObject *parent = nullptr);

    void send(const QString &command) override;
    QString statusText() const override;

    void setFormat(int format) override;
    void setMode(int mode) override;
    void setSupply(bool on) override;
    void setPullup(bool on) override;

private:
    BusAdapter *m_bus;
};

#endif
