#include "devicewatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What tells of a path or a folder coming or changing in a folder: a link
// made or renamed into place, a device node whose owner udev sets; and of
// the folder itself going.
constexpr uint32_t Events = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

DeviceWatcher::DeviceWatcher(QObject *parent) : QObject(parent) {}

DeviceWatcher::~DeviceWatcher()
{
    stop();
}

bool DeviceWatcher::watch(const QString &path, QString *error)
{
    stop();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("cannot watch for %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_path = path;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceWatcher::changed);
    rewatch();
    // Back already, between the loss and the watch perhaps.
    if (present())
        QMetaObject::invokeMethod(this, &DeviceWatcher::check, Qt::QueuedConnection);
    return true;
}

void DeviceWatcher::stop()
{
    // Stopped from a slot of appeared(), the notifier may be the sender.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = m_watch = -1;
    m_folder.clear();
}

bool DeviceWatcher::present() const
{
    // Through a link to what it leads to.
    return !m_path.isEmpty() && QFileInfo::exists(m_path);
}

// Down to the nearest folder that exists; a folder made while the watch
// moves is seen when the watch looks again from there.
void DeviceWatcher::rewatch()
{
    for (;;) {
        QString folder = QFileInfo(m_path).absolutePath();
        while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
            folder = QFileInfo(folder).absolutePath();
        if (folder == m_folder)
            return;
        if (m_watch >= 0)
            ::inotify_rm_watch(m_fd, m_watch);
        m_folder = folder;
        m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), Events);
        if (m_watch >= 0)
            continue;
        // A folder that went between the look and the watch: look again.
        // One that cannot be watched gives no word.
        if (QFileInfo(folder).isDir())
            return;
        m_folder.clear();
    }
}

// Only what happens to the path's next step down from the folder counts:
// a folder such as /dev sees much else come and go.
void DeviceWatcher::changed()
{
    if (m_fd < 0)
        return;
    const QByteArray next = QFile::encodeName(
        QDir(m_folder).relativeFilePath(QFileInfo(m_path).absoluteFilePath()).section(QLatin1Char('/'), 0, 0));
    bool concerned = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(m_fd, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            // The folder went, or was moved away: its watch is gone with it.
            if (event->wd == m_watch && (event->mask & IN_IGNORED)) {
                m_watch = -1;
                m_folder.clear();
            }
            concerned = concerned || event->len == 0 || next == event->name;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (concerned)
        check();
}

void DeviceWatcher::check()
{
    if (m_fd < 0)
        return;
    rewatch();
    if (present())
        emit appeared();
}
