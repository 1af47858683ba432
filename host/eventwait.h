#ifndef EVENTWAIT_H
#define EVENTWAIT_H

#include <QtGlobal>
#include <functional>

// Lets events run until done() or for ms milliseconds, whichever comes
// first; returns done(). Events run in a loop of their own, without
// sleeping between looks, so that a line's bytes keep flowing meanwhile.
bool runEventsUntil(const std::function<bool()> &done, qint64 ms);

#endif
