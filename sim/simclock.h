#ifndef SIMCLOCK_H
#define SIMCLOCK_H

#include <QElapsedTimer>
#include <QtGlobal>

#include <limits>

// The simulation's time, in milliseconds since the clock was made. A manual
// clock moves only when it is advanced, so that what the chip measures is
// the same on every run; a monotonic one follows the system's clock, as a
// window's user expects.
class SimClock
{
public:
    enum Kind { Manual, Monotonic };

    explicit SimClock(Kind kind = Manual);

    // Time stops here, half qint64's range, so that a time plus a duration
    // still fits.
    static constexpr qint64 End = std::numeric_limits<qint64>::max() / 2;

    qint64 now() const;
    // Lets time pass, up to the end; on a monotonic clock it jumps ahead.
    void advance(qint64 ms);

private:
    Kind m_kind;
    QElapsedTimer m_timer;
    qint64 m_offset = 0;
};

#endif
