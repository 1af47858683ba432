/*
 * Adds an offset, moved by advance(), to the elapsed time or to zero, and stops at End.
 */
#include "simclock.h"

SimClock::SimClock(Kind kind) : m_kind(kind)
{
    if (m_kind == Monotonic)
        m_timer.start();
}

qint64 SimClock::now() const
{
    return qMin((m_kind == Monotonic ? m_timer.elapsed() : 0) + m_offset, End);
}

void SimClock::advance(qint64 ms)
{
    // Time does not go back.
    if (ms > 0)
        m_offset = ms < End - m_offset ? m_offset + ms : End;
}
