#ifndef SERIALADAPTER_H
#define SERIALADAPTER_H

#include "adapter.h"
#include "linesettings.h"
#include "replycollector.h"

#include <QSerialPort>

// An adapter on a serial line, 8N1 unless set otherwise, spoken to as its profile says: set-up
// requests go out as the adapter's own console commands, and what comes
// back is cut into replies by the ReplyCollector.
class SerialAdapter : public Adapter
{
    Q_OBJECT

public:
    SerialAdapter(const QString &device, qint32 baud, const AdapterProfile &profile,
                  QObject *parent = nullptr);
    ~SerialAdapter() override;

    // For the next open().
    void setLineSettings(const LineSettings &settings) { m_settings = settings; }
    LineSettings lineSettings() const { return m_settings; }
    // Opens the line, again after it was lost, and greets the adapter; an
    // adapter set up before gets its set-up again. A link, such as one in
    // /dev/serial/by-id, is followed anew each time, and the device it
    // leads to is opened and locked, with Qt's lock file and flock(), and a
    // lock file for the link's name too. A lock file whose process has ended
    // is taken over, and that is said. False, with *error saying why, when
    // the line cannot be opened: who holds the device (a lock file, flock(),
    // or another program that has it open), who may open it, or which
    // setting the port does not take.
    bool open(QString *error);
    bool isOpen() const override { return m_port.isOpen(); }
    bool canReopen() const override { return true; }
    bool reopen(QString *error) override { return open(error); }
    void close() override;
    void letTimePass(qint64 ms) override;
    QString device() const override { return m_device; }
    QString lineText() const override;

protected:
    void transmit(const QString &line, Kind kind) override;
    QString describe() const override;
    QString chosenMark() const override;

private:
    void sayWhatTheCollectorFinds();
    // Who holds the device or the link, before it is opened; the lock files
    // of ended processes that were taken over go to *takenOver.
    QString whoHolds(const QString &target, QStringList *takenOver) const;
    // The link's own lock name, when the device was named by a link.
    QString linkLockName() const;
    // False, with m_linkLock saying why, when the link's lock file cannot be written.
    bool lockLink();
    void releaseLink();
    QString whyNotOpened(const QString &target);
    QString refusedSetting() const;
    void portError(QSerialPort::SerialPortError error);
    void replied(const QString &text, ReplyCollector::End end);
    void lose(const QString &why);
    void write(const QByteArray &bytes);
    // The command itself, once the adapter is known to be in step.
    void transmitNow(const QString &line, Kind kind);
    void synced(bool answered);
    void sendSync();
    void takeSlowerPath();
    // How messages name the command: the greeting is "the opening line".
    QString named() const;

    QSerialPort m_port;
    // As given, a link perhaps; the port's name is the device it led to.
    QString m_device;
    qint32 m_baud;
    LineSettings m_settings;
    ReplyCollector m_collector;
    QString m_command;
    bool m_greeting = false;
    QString m_lost;
    // Said once until the adapter goes quiet again.
    bool m_overrunSaid = false;
    // A sync line is out; the command that waits for it.
    bool m_syncing = false;
    QString m_syncLine;
    QString m_after;
    Kind m_afterKind = Kind::Host;
    int m_syncs = 0;
    bool m_unprovableSaid = false;
    // Sync lines unanswered in a row; past MaxUnanswered the slower path,
    // with a sync line before every SlowSyncEvery-th command.
    static constexpr int MaxUnanswered = 3;
    static constexpr int SlowSyncEvery = 10;
    bool m_resync = false;
    bool m_syncOverran = false;
    bool m_outSaid = false;
    int m_unanswered = 0;
    bool m_slow = false;
    int m_slowCommands = 0;
    bool m_slowSaid = false;
    bool m_echoedTwiceSaid = false;
    bool m_echoFoundSaid = false;
    bool m_opened = false;
    // The link's lock file while the line is open.
    QString m_linkLock;
};

#endif
