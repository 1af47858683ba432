#ifndef SIGNALQUIT_H
#define SIGNALQUIT_H

#include <QObject>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
QT_END_NAMESPACE

// SIGTERM, SIGINT and SIGHUP, turned into a signal of Qt's, so that a
// window ended from a shell or by its session ends as Quit ends it: the
// plug-ins switched off, the line's locks released, the files flushed. The
// handler only writes the signal's number to a socket pair; the event loop
// reads it. A signal ignored when minihost started stays ignored. One at a
// time: the handlers are the process's.
class SignalQuit : public QObject
{
    Q_OBJECT

public:
    explicit SignalQuit(QObject *parent = nullptr);
    // The default actions again.
    ~SignalQuit() override;

    // The signal last caught, 0 before any.
    int caught() const { return m_caught; }

signals:
    void asked(int signalNumber);

private:
    static void handle(int signalNumber);

    QSocketNotifier *m_notifier = nullptr;
    int m_caught = 0;
};

#endif
