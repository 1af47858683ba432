#ifndef RUNEVENTS_H
#define RUNEVENTS_H

#include <QtGlobal>
#include <functional>

// Lets events run until done() or for ms milliseconds, whichever comes
// first; returns done(). Events run in a loop of their own, looking every
// 5 ms: for the tests, where a condition is simpler to state than the
// signals that change it.

bool runEventsUntil(const std::function<bool()> &done, qint64 ms);

#endif
