/*
 * Puts a symbolic link in place by making it under a temporary name and renaming that over the
 * wanted path, and takes it away on destruction. The path and target are stored only after the
 * rename succeeds, so an object that never made a link removes nothing.
 */
#include "stablelink.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kind(mode_t mode)
{
    return S_ISREG(mode)    ? "a regular file"
           : S_ISDIR(mode)  ? "a directory"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                              : "not a symbolic link";
}

QByteArray linkTarget(const QByteArray &path)
{
    char target[PATH_MAX];
    // readlink() writes no terminating null, so the length comes from its result. A missing path
    // or one that is no link gives an empty array.
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

} // namespace

StableLink::~StableLink()
{
    if (!m_path.isEmpty() && linkTarget(m_path) == m_target)
        ::unlink(m_path.constData());
}

StableLink::Result StableLink::make(const QByteArray &path, const QByteArray &target, QString *why)
{
    // In the same directory, since a rename cannot cross file systems: "/tmp/bus" with pid 42
    // gives "/tmp/.bus.simadapter-42". Without a slash the index is -1, so the directory part is
    // empty and the name is the whole path.
    const int slash = path.lastIndexOf('/');
    const QByteArray temporary = path.left(slash + 1) + '.' + path.mid(slash + 1) + ".simadapter-"
                                 + QByteArray::number(qint64(::getpid()));
    // One left by an earlier simadapter of this pid that died is ours.
    ::unlink(temporary.constData());
    if (::symlink(target.constData(), temporary.constData()) != 0) {
        *why = QStringLiteral("cannot make a link beside \"%1\": %2")
                   .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        return Failed;
    }
    // Looked at last thing before the rename, which would replace anything
    // but a directory.
    struct stat there;
    // lstat() looks at the link itself, not at the terminal it may point to.
    if (::lstat(path.constData(), &there) == 0 && !S_ISLNK(there.st_mode)) {
        ::unlink(temporary.constData());
        *why = QStringLiteral("--link will not replace \"%1\": it is %2, not a symbolic link")
                   .arg(QString::fromLocal8Bit(path), QLatin1String(kind(there.st_mode)));
        return Refused;
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        // Saved because the unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.constData());
        *why = QStringLiteral("cannot link \"%1\" to %2: %3")
                   .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(target),
                        QString::fromLocal8Bit(std::strerror(error)));
        return Failed;
    }
    m_path = path;
    m_target = target;
    return Made;
}
