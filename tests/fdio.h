#ifndef FDIO_H
#define FDIO_H

// Bytes to and from a descriptor of the test's own, a pseudo-terminal's end.

#include <QByteArray>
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

inline void writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

#endif
