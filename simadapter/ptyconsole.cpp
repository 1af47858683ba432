#include "ptyconsole.h"
#include "busadapter.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyConsole::PtyConsole(BusAdapter &adapter, int baud, QObject *parent)
    : QObject(parent), m_adapter(adapter), m_byteNs(baud > 0 ? 10'000'000'000LL / baud : 0)
{
    // A UART driver hands bytes over a few at a time: a piece about every
    // four bytes' time, or every millisecond at the faster rates.
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    m_sendTimer.setInterval(int(qBound(qint64(1), 4 * m_byteNs / 1'000'000, qint64(1000))));
    connect(&m_sendTimer, &QTimer::timeout, this, &PtyConsole::send);
    // A host's first line waits at most this long for the host to be seen.
    m_hostTimer.setInterval(10);
    connect(&m_hostTimer, &QTimer::timeout, this, &PtyConsole::checkForHost);
    m_clock.start();
}

PtyConsole::~PtyConsole()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyConsole::open(QString *error)
{
    int slave = -1;
    termios raw;
    char path[128];
    // Raw on the slave side: the line discipline neither echoes nor turns
    // CR into LF, so the host sees what a serial line would carry.
    bool made = ::openpty(&m_master, &slave, nullptr, nullptr, nullptr) == 0;
    if (made && ::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        made = ::tcsetattr(slave, TCSANOW, &raw) == 0 && ::ptsname_r(m_master, path, sizeof path) == 0
               && ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) == 0;
    } else {
        made = false;
    }
    if (!made)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    // Held open here, the slave would keep the master from ever seeing a
    // host hang up, and a reply cut short would wait for the next host.
    if (slave >= 0)
        ::close(slave);
    if (!made)
        return false;
    m_slavePath = path;
    m_input = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &PtyConsole::readInput);
    awaitHost();
    return true;
}

void PtyConsole::readInput()
{
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n > 0) {
        for (ssize_t i = 0; i < n; ++i)
            take(buffer[i]);
    } else if (n == 0 || errno != EAGAIN) {
        // EIO: the last host has closed the line.
        hangUp();
    }
}

void PtyConsole::take(char byte)
{
    // CR LF ends one line, not two.
    if (byte == '\n' && m_afterCr) {
        m_afterCr = false;
        return;
    }
    m_afterCr = byte == '\r';
    if (byte == '\r' || byte == '\n') {
        answer(m_line);
        m_line.clear();
    } else {
        m_line += byte;
    }
}

void PtyConsole::answer(const QByteArray &line)
{
    // The prompt the line was typed at is on the host's screen already; the
    // one after the answer is the adapter's as the line left it.
    QString shown = m_adapter.execute(QString::fromLatin1(line));
    shown.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    queue((shown + QLatin1String("\r\n") + m_adapter.prompt()).toLatin1());
}

void PtyConsole::queue(const QByteArray &bytes)
{
    // An idle line saves up no time for the bytes to come.
    if (m_output.isEmpty())
        m_sentUntilNs = qMax(m_sentUntilNs, m_clock.nsecsElapsed());
    m_output += bytes;
    send();
}

void PtyConsole::send()
{
    qint64 due = m_output.size();
    if (m_byteNs > 0)
        due = qMin(due, (m_clock.nsecsElapsed() - m_sentUntilNs) / m_byteNs);
    if (due > 0) {
        const ssize_t written = ::write(m_master, m_output.constData(), size_t(due));
        if (written > 0) {
            m_output.remove(0, int(written));
            m_sentUntilNs += written * m_byteNs;
        }
    }
    // The rest goes on a later tick, and so does a write refused: the line's
    // buffer full, or the host just gone, which the reading side reports.
    if (m_output.isEmpty())
        m_sendTimer.stop();
    else if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

void PtyConsole::hangUp()
{
    // Neither the rest of a reply nor a line left half typed is for the next host.
    m_output.clear();
    m_sendTimer.stop();
    m_line.clear();
    m_afterCr = false;
    // The kernel keeps what the slave side did not read over a close and the
    // next open; only a flush from the slave side drops it.
    const int slave = ::open(m_slavePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) {
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
    awaitHost();
}

// With no slave open the master reads EIO at once, every time: the notifier
// would spin, so the line is looked at now and then until a host opens it.
void PtyConsole::awaitHost()
{
    m_input->setEnabled(false);
    m_hostTimer.start();
}

void PtyConsole::checkForHost()
{
    pollfd line{m_master, POLLIN, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & POLLHUP))
        return;
    m_hostTimer.stop();
    m_input->setEnabled(true);
}
