#ifndef SIMCLOCK_H
#define SIMCLOCK_H

#include <QElapsedTimer>
#include <QtGlobal>

// The simulation's time, in milliseconds since the clock was made. A manual
// clock moves only when it is advanced, so that what the chip measures is
// the same on every run; a monotonic one follows the system's clock, as a
// window's user expects.
class SimClock
{
public:
    enum Kind { Manual, Monotonic };

    explicit SimClock(Kind kind = Manual);

    qint64 now() const;
    // Lets time pass; on a monotonic clock it jumps ahead.
    void advance(qint64 ms) { m_offset += ms; }

private:
    Kind m_kind;
    QElapsedTimer m_timer;
    qint64 m_offset = 0;
};

#endif
