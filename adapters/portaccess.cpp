/*
 * Puts into words why a serial device cannot be had, from what the system shows: lock files, the
 * kernel's lock list and the device node's mode and owners. The two holder lookups share the /proc
 * name lookup and the wording, and return an empty string when they find nobody. Apart from
 * lockDevice, which takes a lock, the functions only read.
 */
#include "portaccess.h"

#include <QFile>
#include <QLockFile>
#include <QSysInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The kernel's list of locks and a process's name are read this far at most.
constexpr qint64 MaxLocksList = 1 << 20;
constexpr qint64 MaxProgramName = 256;

// The name ends in a line break, which is trimmed. Empty when the process is gone, which
// lockFileHolder takes as the sign of a stale lock.
QString program(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(MaxProgramName)).trimmed();
}

// host: another machine's name, for a lock file on a shared folder.
QString holder(const QString &name, qint64 pid, const QString &host = QString())
{
    const QString who = name.isEmpty() ? QStringLiteral("a program") : name;
    if (!host.isEmpty())
        return QStringLiteral("%1 (PID %2 on %3)").arg(who).arg(pid).arg(host);
    return QStringLiteral("%1 (PID %2)").arg(who).arg(pid);
}

} // namespace

QString PortAccess::lockFileHolder(const QString &portName)
{
    // The folders Qt's serial port may put its lock file in, most used first.
    static const char *const folders[] = {"/var/lock", "/run/lock", "/tmp", "/var/tmp", "/var/spool/locks",
                                          "/var/spool/uucp", "/etc/locks", "/var/lock/lockdev"};
    // A slash cannot be part of a file name: "pts/3" is looked for as LCK..pts_3.
    QString name = portName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder : folders) {
        const QString path = QLatin1String(folder) + QStringLiteral("/LCK..") + name;
        if (!QFile::exists(path))
            continue;
        // Used only to read the file's contents; without a call to lock it, the file is neither
        // taken nor removed.
        QLockFile lock(path);
        qint64 pid = 0;
        QString host;
        QString application;
        if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0)
            continue;
        // One left by a program that has ended holds nothing.
        const bool here = host.isEmpty() || host == QSysInfo::machineHostName();
        // A PID means something only on its own machine, so for another host this result is
        // ignored and the name comes from the lock file.
        const QString running = program(pid);
        if (!here || !running.isEmpty())
            return holder(here ? running : application, pid, here ? QString() : host);
    }
    return QString();
}

bool PortAccess::lockDevice(int fd)
{
    // The lock belongs to the open file, not to the number fd, and lasts until it is unlocked or
    // the last duplicate of fd is closed.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

QString PortAccess::deviceLockHolder(const QString &device)
{
    // The lock list names the node's inode and the file system it lies on, hence st_dev and not
    // st_rdev, the device's own number.
    struct stat about;
    if (::stat(QFile::encodeName(device).constData(), &about) != 0)
        return QString();
    // Each line: "1: FLOCK  ADVISORY  WRITE 1234 00:19:4 0 EOF", the file as
    // major:minor (hex) of its file system and its inode.
    const QByteArray file = QByteArray::number(major(about.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(minor(about.st_dev), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(qulonglong(about.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = locks.read(MaxLocksList).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // simplified() makes runs of spaces one, so the places are fixed: type 1, PID 4, file 5. A
        // waiting request has "->" at place 1 and is passed over.
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == file) {
            const qint64 pid = fields.at(4).toLongLong();
            if (pid > 0)
                return holder(program(pid), pid);
        }
    }
    return QString();
}

QString PortAccess::whoMayOpen(const QString &device)
{
    struct stat about;
    if (::stat(QFile::encodeName(device).constData(), &about) != 0)
        return QStringLiteral("permission denied");
    // The entry lies in storage that a later call may overwrite, so its name is copied at once. A
    // group without an entry is shown by number.
    const group *owners = ::getgrgid(about.st_gid);
    const QString groupName = owners ? QString::fromLocal8Bit(owners->gr_name) : QString::number(about.st_gid);
    // Both bits are needed: mode 0660 names the group, while 0640 falls through to the owner.
    if ((about.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
        return QStringLiteral("permission denied: %1 may be opened by the group %2 (sudo adduser $USER %2, "
                              "then log in again)")
            .arg(device, groupName);
    const passwd *owner = ::getpwuid(about.st_uid);
    const QString ownerName = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(about.st_uid);
    return QStringLiteral("permission denied: %1 may be opened by its owner %2 only").arg(device, ownerName);
}
