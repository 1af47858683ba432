#ifndef SERIALADAPTER_H
#define SERIALADAPTER_H

#include "adapter.h"
#include "adapterprofile.h"
#include "replycollector.h"

#include <QList>
#include <QPair>
#include <QQueue>
#include <QSerialPort>
#include <QStringList>

// An adapter on a serial line, 8N1, spoken to as its profile says. A
// command waits its turn while a reply is outstanding, so that replies are
// never interleaved; set-up requests go out as the adapter's own console
// commands, and their answers are the adapter's own output, not replies.
class SerialAdapter : public Adapter
{
    Q_OBJECT

public:
    SerialAdapter(const QString &device, qint32 baud, const AdapterProfile &profile,
                  QObject *parent = nullptr);

    // Opens the line, again after it was lost, and greets the adapter with
    // an empty line, which its console answers with its prompt; an adapter
    // set up before gets its set-up again. False, with *error saying why,
    // when the line cannot be opened.
    bool open(QString *error);
    bool isOpen() const { return m_port.isOpen(); }
    // Whether commands are still waiting for their turn or their reply; a
    // line lost or closed has none.
    bool busy() const { return !m_queue.isEmpty(); }
    QString device() const { return m_device; }

    void send(const QString &command) override;
    QString statusText() const override;

    void setFormat(int format) override;
    void setMode(int mode) override;
    void setSupply(bool on) override;
    void setPullup(bool on) override;

signals:
    void lineLost();

private:
    struct Command
    {
        QString text;
        bool fromHost;
    };

    void enqueue(const QString &text, bool fromHost);
    void sendNext();
    void setUp(const QString &request, const QString &value);
    void replied(const QString &text);
    void lose(const QString &why);

    QSerialPort m_port;
    // As given: QSerialPort names /dev/ttyUSB0 "ttyUSB0".
    QString m_device;
    qint32 m_baud;
    AdapterProfile m_profile;
    ReplyCollector m_collector;
    // The front one is out on the line while the collector awaits its reply.
    QQueue<Command> m_queue;
    // The set-up asked for, by request and value, sent again on reopening.
    QList<QPair<QString, QString>> m_setUp;
    QString m_lost;
};

#endif
