#ifndef DEVICEWATCHER_H
#define DEVICEWATCHER_H

#include <QObject>
#include <QString>

class QSocketNotifier;

// Tells when a device that went away may be back: an adapter plugged in
// again, simadapter restarted behind its link. It waits on inotify in the
// nearest folder of the path that exists, moving down as folders come back:
// /dev/serial/by-id goes when the last adapter is unplugged. Nothing is
// polled.
class DeviceWatcher : public QObject
{
    Q_OBJECT

public:
    explicit DeviceWatcher(QObject *parent = nullptr);
    ~DeviceWatcher() override;

    // Watches for the path, a link perhaps; appeared() comes soon after if
    // it leads to something already. False, with *error, when inotify
    // cannot be had.
    bool watch(const QString &path, QString *error = nullptr);
    void stop();
    bool isWatching() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Whether the path leads to something now.
    bool present() const;

signals:
    // Something changed where the path is, and it leads to something now:
    // worth an open. It may come more than once for one return.
    void appeared();

private:
    void rewatch();
    void changed();
    void check();

    int m_fd = -1;
    int m_watch = -1;
    QString m_path;
    // The folder watched: the nearest of the path's that exists.
    QString m_folder;
    QSocketNotifier *m_notifier = nullptr;
};

#endif
