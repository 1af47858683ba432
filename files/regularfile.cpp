/*
 * Checks what the name leads to, opens it, then checks the descriptor itself, since the file may
 * be swapped between the first two steps; each failure sets *error and gives -1, with no
 * descriptor left open.
 */
#include "regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

int open(const QString &fileName, int flags, const QString &what, QString *error)
{
    const QByteArray name = QFile::encodeName(fileName);
    // The access mode is a masked field, not a bit to test; O_RDWR counts as writing too.
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    const auto refuse = [&](const QString &why) {
        *error = QStringLiteral("the %1 %2 %3").arg(what, fileName, why);
        return -1;
    };
    const auto fail = [&](int code) {
        *error = QStringLiteral("cannot open the %1 %2: %3")
                     .arg(what, fileName, QString::fromLocal8Bit(std::strerror(code)));
        return -1;
    };
    const QString link = QStringLiteral("is a symbolic link: a log or recording is never written through one");
    const QString notRegular = QStringLiteral("is not a regular file");
    struct stat status;
    // lstat() sees a link itself, stat() what it points to, so reading through a link is allowed.
    // A failure here passes on: O_CREAT may make the missing file, or ::open() reports why not.
    if ((writing ? ::lstat(name.constData(), &status) : ::stat(name.constData(), &status)) == 0) {
        if (S_ISLNK(status.st_mode))
            return refuse(link);
        if (!S_ISREG(status.st_mode))
            return refuse(notRegular);
    }
    // Non-blocking, so that a FIFO put there since is not waited on; what
    // was opened is checked again. A link put there since is not followed.
    const int fd = ::open(name.constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (writing ? O_NOFOLLOW : 0),
                          0666);
    if (fd < 0)
        return writing && errno == ELOOP ? refuse(link) : fail(errno);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(notRegular);
    }
    // Clears only O_NONBLOCK; O_APPEND, if given, stays.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        // Saved first, as ::close() may change errno.
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    return fd;
}

} // namespace RegularFile
