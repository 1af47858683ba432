#ifndef DEADLINE_H
#define DEADLINE_H

#include <QObject>

class QSocketNotifier;

// A wake-up at a moment of the monotonic clock, to the nanosecond: a
// millisecond timer cannot pace a line whose bytes take 11 us. One moment at
// a time; setting another replaces it.
class Deadline : public QObject
{
    Q_OBJECT

public:
    explicit Deadline(QObject *parent = nullptr);
    ~Deadline() override;

    // False, with errno, if the system gave no timer.
    bool isValid() const { return m_fd >= 0; }
    // Nanoseconds on the monotonic clock, the one at() takes.
    static qint64 now();

    // A moment already past is reached at once.
    void at(qint64 ns);
    void cancel();

signals:
    void reached();

private:
    void expired();

    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
};

#endif
