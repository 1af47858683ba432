#ifndef LINERELAY_H
#define LINERELAY_H

// A serial line between a host and simadapter, with the faults a real line
// has. The host opens a link of the relay's (a name that stays when the
// line is unplugged and plugged in again, as a USB adapter's does); behind
// it is a pseudo-terminal of the relay's own, whose bytes it passes to and
// from the adapter's line.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
QT_END_NAMESPACE

class LineRelay : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        None,
        // The adapter's output handed on a byte at a time, a little apart.
        ByteByByte,
        // The adapter stops answering after the third byte read of a reply.
        SilentMidReply,
        // The line is unplugged after the third byte read of a reply.
        UnplugMidReply,
        // Binary bytes, escape sequences and a 5000-byte line without a
        // break, before the adapter's first answer.
        HostileFirst,
    };

    LineRelay(const QString &adapterDevice, const QString &link, Fault fault = Fault::None,
              QObject *parent = nullptr);
    ~LineRelay() override;

    bool isPluggedIn() const { return m_host >= 0; }
    void plugIn();
    void unplug();
    // As if the adapter had been power-cycled or reset while unplugged.
    void sendToAdapter(const QByteArray &bytes);
    // Faults happen once; after it, the line is sound.
    void setFault(Fault fault) { m_fault = fault; }

signals:
    void unplugged();

private:
    void fromHost();
    void fromAdapter();
    void toHost(const QByteArray &bytes);

    QString m_link;
    Fault m_fault;
    int m_adapter = -1;
    int m_host = -1;
    // Held open, so that the line does not hang up while no host has it open.
    int m_slave = -1;
    QSocketNotifier *m_adapterNotifier = nullptr;
    QSocketNotifier *m_hostNotifier = nullptr;
    // Adapter output since the host's last line: where a reply stands.
    QByteArray m_reply;
    bool m_silent = false;
    QByteArray m_trickle;
    QTimer m_trickleTimer;
};

#endif
