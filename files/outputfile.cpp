#include "outputfile.h"
#include "regularfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

OutputFile::~OutputFile()
{
    close();
}

bool OutputFile::open(const QString &fileName, bool append, const QString &what, QString *error)
{
    close();
    // Past the file size limit (ulimit -f) a write fails with EFBIG, which
    // is said, rather than the signal killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const int fd = RegularFile::open(fileName, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), what, error);
    if (fd < 0)
        return false;
    const off_t end = append ? ::lseek(fd, 0, SEEK_END) : 0;
    if (end < 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        *error = QStringLiteral("cannot open the %1 %2: %3")
                     .arg(what, fileName, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_end = end;
    return true;
}

void OutputFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool OutputFile::write(const QByteArray &bytes, QString *why)
{
    if (m_fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(EBADF));
        return false;
    }
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A write of nothing that sets no error would be tried forever.
        *why = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : EIO));
        // The write's reason is the one said, whether or not the file can
        // be cut back.
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_end);
        close();
        return false;
    }
    m_end += bytes.size();
    return true;
}
