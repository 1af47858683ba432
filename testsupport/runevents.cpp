/*
 * Waits in a nested event loop that a polling timer ends.
 */
#include "runevents.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool runEventsUntil(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || timer.hasExpired(ms))
            loop.quit();
    });
    tick.start(5);
    if (!done())
        loop.exec();
    // Asked afresh, so a condition met just as time ran out still counts.
    return done();
}
