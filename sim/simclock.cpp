#include "simclock.h"

SimClock::SimClock(Kind kind) : m_kind(kind)
{
    if (m_kind == Monotonic)
        m_timer.start();
}

qint64 SimClock::now() const
{
    return (m_kind == Monotonic ? m_timer.elapsed() : 0) + m_offset;
}
