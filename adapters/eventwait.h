#ifndef EVENTWAIT_H
#define EVENTWAIT_H

#include <QEventLoop>
#include <QObject>
#include <QTimer>

// Lets events run until one of the signals given comes or the deadline
// passes, whichever is first, sleeping in between. For a wait that must
// not miss a signal, look at the state it changes before waiting.
class EventWait
{
public:
    explicit EventWait(int ms)
    {
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(ms);
        QObject::connect(&m_deadline, &QTimer::timeout, &m_loop, [this] {
            m_expired = true;
            m_loop.quit();
        });
    }

    template <typename Sender, typename Signal>
    EventWait &until(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_loop, [this] { m_loop.quit(); });
        return *this;
    }

    // False when the deadline passed first.
    bool exec()
    {
        m_deadline.start();
        m_loop.exec();
        return !m_expired;
    }

private:
    QEventLoop m_loop;
    QTimer m_deadline;
    bool m_expired = false;
};

#endif
