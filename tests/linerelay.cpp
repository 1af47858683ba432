/*
 * Passes bytes between the adapter's line and a pseudo-terminal that the host opens through a
 * link, and spoils the traffic in one chosen way. Socket notifiers drive both directions from the
 * event loop: fromHost() starts a new reply record and sends the host's bytes on, while
 * fromAdapter() adds to that record and hands its bytes to toHost(). The pseudo-terminal comes and
 * goes with plugIn() and unplug(); the adapter's line stays open until destruction.
 */
#include "linerelay.h"
#include "fdio.h"
#include "programrun.h"

#include <QFile>
#include <QSocketNotifier>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

LineRelay::LineRelay(const QString &adapterDevice, const QString &link, Fault fault, QObject *parent)
    : QObject(parent), m_link(link), m_fault(fault)
{
    m_adapter = ::open(QFile::encodeName(adapterDevice).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_adapter < 0)
        qFatal("LineRelay: cannot open %s", qPrintable(adapterDevice));
    termios raw;
    ::tcgetattr(m_adapter, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_adapter, TCSANOW, &raw);
    m_adapterNotifier = new QSocketNotifier(m_adapter, QSocketNotifier::Read, this);
    connect(m_adapterNotifier, &QSocketNotifier::activated, this, &LineRelay::fromAdapter);
    m_trickleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_trickleTimer, &QTimer::timeout, this, [this] {
        // One queued byte goes out per tick. The timer stops itself once the queue is empty or the
        // line is unplugged, and toHost() starts it again.
        if (m_trickle.isEmpty() || m_host < 0) {
            m_trickleTimer.stop();
            return;
        }
        writeAll(m_host, m_trickle.left(1));
        m_trickle.remove(0, 1);
    });
    plugIn();
}

LineRelay::~LineRelay()
{
    unplug();
    ::close(m_adapter);
}

void LineRelay::plugIn()
{
    if (m_host >= 0)
        return;
    char name[256];
    if (::openpty(&m_host, &m_slave, name, nullptr, nullptr) < 0)
        qFatal("LineRelay: no pseudo-terminal");
    termios raw;
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    ::fcntl(m_host, F_SETFL, ::fcntl(m_host, F_GETFL) | O_NONBLOCK);
    // A host started from here must not hold the line open: unplugging it
    // would then not hang it up.
    ::fcntl(m_host, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    forgetLocksOf(name);
    // QFile::link() does not replace an existing name, so an earlier link has to go first.
    QFile::remove(m_link);
    QFile::link(QString::fromLocal8Bit(name), m_link);
    m_hostNotifier = new QSocketNotifier(m_host, QSocketNotifier::Read, this);
    connect(m_hostNotifier, &QSocketNotifier::activated, this, &LineRelay::fromHost);
}

void LineRelay::unplug()
{
    if (m_host < 0)
        return;
    // The notifier goes before its descriptor is closed, as it must not watch a number the system
    // may hand out again.
    delete m_hostNotifier;
    m_hostNotifier = nullptr;
    ::close(m_host);
    ::close(m_slave);
    m_host = m_slave = -1;
    m_trickle.clear();
    QFile::remove(m_link);
    emit unplugged();
}

void LineRelay::sendToAdapter(const QByteArray &bytes)
{
    writeAll(m_adapter, bytes);
}

void LineRelay::fromHost()
{
    const QByteArray bytes = readAvailable(m_host);
    if (bytes.isEmpty())
        return;
    if (m_fault == Fault::HostileFirst) {
        m_fault = Fault::None;
        // The length is given because the text starts with a NUL, where a QByteArray made without
        // one would end.
        toHost(QByteArray("\0\xff\x1b[2J\x1b[31m\a\b\x7f", 14) + QByteArray(5000, 'A') + "\r\n");
    }
    m_reply.clear();
    m_silent = false;
    writeAll(m_adapter, bytes);
}

void LineRelay::fromAdapter()
{
    const QByteArray bytes = readAvailable(m_adapter);
    if (m_silent || bytes.isEmpty())
        return;
    m_reply += bytes;
    const bool midReply = m_reply.count("READ: ") >= 3;
    if (midReply && (m_fault == Fault::SilentMidReply || m_fault == Fault::UnplugMidReply)) {
        // Into the third byte read's line, then nothing more.
        int third = -1;
        for (int i = 0; i < 3; ++i)
            third = int(m_reply.indexOf("READ: ", third + 1));
        const int forwarded = int(m_reply.size() - bytes.size());
        // Keeps the label's six characters and two more. With 80 bytes recorded before this chunk
        // and the third label at 90, its first 90 + 8 - 80 = 18 bytes go out.
        toHost(bytes.left(qBound(0, third + 8 - forwarded, int(bytes.size()))));
        const Fault fault = m_fault;
        // Cleared before unplug(), whose signal may run a slot that sets the next fault.
        m_fault = Fault::None;
        if (fault == Fault::UnplugMidReply)
            unplug();
        else
            m_silent = true;
        return;
    }
    toHost(bytes);
}

void LineRelay::toHost(const QByteArray &bytes)
{
    if (m_host < 0)
        return;
    if (m_fault != Fault::ByteByByte) {
        writeAll(m_host, bytes);
        return;
    }
    m_trickle += bytes;
    if (!m_trickleTimer.isActive())
        m_trickleTimer.start(2);
}
