#include "portaccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The kernel's list of locks, a command line and a lock file are read this
// far at most.
constexpr qint64 MaxLocksList = 1 << 20;
constexpr qint64 MaxCommandLine = 4096;
constexpr qint64 MaxLockFile = 4096;

// The folders serial tools put their lock files in, most used first.
const char *const LockFolders[] = {"/var/lock", "/run/lock", "/tmp", "/var/tmp", "/var/spool/locks",
                                   "/var/spool/uucp", "/etc/locks", "/var/lock/lockdev"};

QString lockPath(const char *folder, const QString &name)
{
    return QLatin1String(folder) + QStringLiteral("/LCK..") + name;
}

// The program's whole name, from its command line: its comm is cut at 15
// characters.
QString program(qint64 pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (commandLine.open(QIODevice::ReadOnly)) {
        QByteArray first = commandLine.read(MaxCommandLine);
        const int end = first.indexOf('\0');
        if (end >= 0)
            first.truncate(end);
        const QString name = QString::fromLocal8Bit(first.mid(first.lastIndexOf('/') + 1));
        if (!name.isEmpty())
            return name;
    }
    // A kernel thread has no command line.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(MaxCommandLine)).trimmed();
}

// Alive, though perhaps another user's.
bool alive(qint64 pid)
{
    return pid <= std::numeric_limits<pid_t>::max() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// host: another machine's name, for a lock file on a shared folder.
QString holder(const QString &name, qint64 pid, const QString &host = QString())
{
    const QString who = name.isEmpty() ? QStringLiteral("a program") : name;
    if (!host.isEmpty())
        return QStringLiteral("%1 (PID %2 on %3)").arg(who).arg(pid).arg(host);
    return QStringLiteral("%1 (PID %2)").arg(who).arg(pid);
}

struct LockFile
{
    qint64 pid = 0;
    QString program;
    QString host;
};

// A lock file in any of the common forms: Qt's (PID, program and machine,
// a line each), the bare PID ("%10d\n"), or PID, program and user on one
// line. False when it names no process.
bool readLockFile(const QString &path, LockFile *lock)
{
    // The lock folder is everyone's: a link or a FIFO planted there is no
    // lock file, and is not followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat about;
    QFile file;
    if (fd < 0 || ::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const QList<QByteArray> lines = file.read(MaxLockFile).split('\n');
    const QList<QByteArray> first = lines.first().simplified().split(' ');
    bool number = false;
    lock->pid = first.first().toLongLong(&number);
    if (!number || lock->pid <= 0)
        return false;
    if (first.size() > 1) {
        lock->program = QString::fromLocal8Bit(first.at(1));
    } else if (lines.size() > 2) {
        lock->program = QString::fromLocal8Bit(lines.at(1).trimmed());
        lock->host = QString::fromLocal8Bit(lines.at(2).trimmed());
    }
    return true;
}

bool fromHere(const LockFile &lock)
{
    return lock.host.isEmpty() || lock.host == QSysInfo::machineHostName();
}

// Whether process pid has a file open that is device: its folder of open
// files is another user's to read, unless the user is root.
bool holdsDevice(long pid, dev_t device)
{
    const QByteArray folder = "/proc/" + QByteArray::number(qlonglong(pid)) + "/fd";
    DIR *files = ::opendir(folder.constData());
    if (!files)
        return false;
    bool holds = false;
    while (const dirent *entry = holds ? nullptr : ::readdir(files)) {
        // Only a device is looked at: a file on a hung file system would not answer.
        char target[16];
        const ssize_t size = ::readlinkat(::dirfd(files), entry->d_name, target, sizeof target);
        struct stat file;
        holds = size > 5 && std::memcmp(target, "/dev/", 5) == 0
                && ::fstatat(::dirfd(files), entry->d_name, &file, 0) == 0 && S_ISCHR(file.st_mode)
                && file.st_rdev == device;
    }
    ::closedir(files);
    return holds;
}

} // namespace

QString PortAccess::lockName(const QString &name)
{
    QString lock = name;
    lock.replace(QLatin1Char('/'), QLatin1Char('_'));
    return lock;
}

PortAccess::Locks PortAccess::checkLockFiles(const QString &name)
{
    Locks locks;
    for (const char *folder : LockFolders) {
        const QString path = lockPath(folder, name);
        if (!QFileInfo::exists(path))
            continue;
        LockFile lock;
        if (!readLockFile(path, &lock)) {
            locks.holder = QStringLiteral("another program (its lock file %1 names no process)").arg(path);
            return locks;
        }
        // Another machine's process cannot be looked at: it holds the lock.
        if (!fromHere(lock) || alive(lock.pid)) {
            const QString running = fromHere(lock) ? program(lock.pid) : QString();
            locks.holder = holder(running.isEmpty() ? lock.program : running, lock.pid,
                                  fromHere(lock) ? QString() : lock.host);
            return locks;
        }
        const QString left = QStringLiteral("the lock file %1 of %2, which has ended,").arg(path, holder(lock.program, lock.pid));
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            locks.stuck = QStringLiteral("%1 cannot be removed (%2)").arg(left, QString::fromLocal8Bit(std::strerror(errno)));
            return locks;
        }
        locks.takenOver << left;
    }
    return locks;
}

void PortAccess::removeOwnLockFiles(const QString &name)
{
    for (const char *folder : LockFolders) {
        const QString path = lockPath(folder, name);
        LockFile lock;
        if (readLockFile(path, &lock) && fromHere(lock) && lock.pid == QCoreApplication::applicationPid())
            QFile::remove(path);
    }
}

bool PortAccess::writeLockFile(const QString &name, const QString &deviceName, QString *path, QString *error)
{
    // Beside the device's own, where tools look for it.
    const char *chosen = LockFolders[0];
    for (const char *folder : LockFolders) {
        if (QFileInfo::exists(lockPath(folder, deviceName))) {
            chosen = folder;
            break;
        }
    }
    *path = lockPath(chosen, name);
    const int fd = ::open(QFile::encodeName(*path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("the lock file %1 cannot be written (%2)").arg(*path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                            + QCoreApplication::applicationName().toLocal8Bit() + '\n'
                            + QSysInfo::machineHostName().toLocal8Bit() + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (!written)
        *error = QStringLiteral("the lock file %1 cannot be written (%2)").arg(*path, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    if (!written)
        QFile::remove(*path);
    return written;
}

QString PortAccess::openedBy(const QString &device)
{
    struct stat about;
    if (::stat(QFile::encodeName(device).constData(), &about) != 0 || !S_ISCHR(about.st_mode))
        return QString();
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return QString();
    QString found;
    while (const dirent *entry = found.isEmpty() ? ::readdir(processes) : nullptr) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // The program that started this one hands the line over, as a
        // terminal program does to the file transfer it starts on it.
        if (*end == '\0' && pid > 0 && pid != QCoreApplication::applicationPid() && pid != ::getppid()
            && holdsDevice(pid, about.st_rdev))
            found = holder(program(pid), pid);
    }
    ::closedir(processes);
    return found;
}

bool PortAccess::lockDevice(int fd)
{
    // The lock belongs to the open file, not to the number fd, and lasts until it is unlocked or
    // the last duplicate of fd is closed.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

QString PortAccess::deviceLockHolder(const QString &device)
{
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
    const group *owners = ::getgrgid(about.st_gid);
    const QString groupName = owners ? QString::fromLocal8Bit(owners->gr_name) : QString::number(about.st_gid);
    if ((about.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
        return QStringLiteral("permission denied: %1 may be opened by the group %2 (sudo adduser $USER %2, "
                              "then log in again)")
            .arg(device, groupName);
    const passwd *owner = ::getpwuid(about.st_uid);
    const QString ownerName = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(about.st_uid);
    return QStringLiteral("permission denied: %1 may be opened by its owner %2 only").arg(device, ownerName);
}
