#ifndef FDIO_H
#define FDIO_H

// Bytes to and from a descriptor of the test's own, a pseudo-terminal's end.

#include <QByteArray>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

// What can be read without waiting, from a non-blocking descriptor.
inline QByteArray readAvailable(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, int(n));
    return bytes;
}

// All of it, waiting up to five seconds at a time while the far end's
// buffer is full; false when the line went away or stayed full.
inline bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd line{fd, POLLOUT, 0};
        if (n == 0 || errno != EAGAIN || ::poll(&line, 1, 5000) <= 0 || (line.revents & (POLLHUP | POLLERR)))
            return false;
    }
    return true;
}

#endif
