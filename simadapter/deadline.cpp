#include "deadline.h"

#include <QSocketNotifier>

#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

Deadline::Deadline(QObject *parent)
    : QObject(parent), m_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Deadline::expired);
}

Deadline::~Deadline()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 Deadline::now()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void Deadline::at(qint64 ns)
{
    // A zero time would disarm the timer instead.
    ns = qMax(ns, qint64(1));
    itimerspec when{};
    when.it_value.tv_sec = time_t(ns / 1'000'000'000);
    when.it_value.tv_nsec = long(ns % 1'000'000'000);
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void Deadline::cancel()
{
    const itimerspec never{};
    ::timerfd_settime(m_fd, 0, &never, nullptr);
}

void Deadline::expired()
{
    // Read, or the descriptor stays readable; nothing to read means the
    // moment was moved or cancelled after it came.
    std::uint64_t times = 0;
    if (::read(m_fd, &times, sizeof times) == ssize_t(sizeof times))
        emit reached();
}
