#include "ptyconsole.h"
#include "busadapter.h"
#include "deadline.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// Taken from the host at most this far ahead of the line: past it the host's
// writes wait in the terminal, as they would for a slow line.
constexpr int MaxArriving = 4096;
// Output goes in pieces of what the line sends in this long, and of at least
// PieceBytes, as a USB adapter hands over what it has gathered. Each piece
// wakes the adapter and its host: a few to a reply rather than dozens give a
// busy machine's scheduler fewer chances to hold back a reply's end.
constexpr qint64 PieceNs = 2'000'000;
constexpr qint64 PieceBytes = 4;
// The console's line buffer: what is typed past it is not kept.
constexpr int MaxLine = 4096;
// Past this much output waiting for the host, the adapter takes no more
// input, as a UART's flow control holds the far end: a host that does not
// read fills the terminal's buffer instead of this process's memory.
constexpr int MaxWaiting = 65536;

} // namespace

PtyConsole::PtyConsole(BusAdapter &adapter, int baud, QObject *parent)
    : QObject(parent), m_adapter(&adapter), m_byteNs(baud > 0 ? 10'000'000'000LL / baud : 0)
{
}

PtyConsole::PtyConsole(QObject *parent) : QObject(parent), m_adapter(nullptr), m_byteNs(0) {}

PtyConsole::~PtyConsole()
{
    // The notifiers go before their descriptors.
    delete m_input;
    delete m_output;
    delete m_hostOpens;
    if (m_opens >= 0)
        ::close(m_opens);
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
    // Held open here, the slave would keep the master from ever seeing a
    // host hang up, and a reply cut short would wait for the next host.
    if (slave >= 0)
        ::close(slave);
    // An unopened slave gives the master nothing to wait on: it reports a
    // hang-up all the time. A host's open of the slave is what to wait for.
    if (made) {
        m_opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        made = m_opens >= 0 && ::inotify_add_watch(m_opens, path, IN_OPEN) >= 0;
    }
    if (made) {
        m_arrival = new Deadline(this);
        m_nextPiece = new Deadline(this);
        made = m_arrival->isValid() && m_nextPiece->isValid();
    }
    if (!made) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A byte crosses in microseconds at the higher rates: the default 50 us
    // of slack on each wake-up would be several of them.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    m_slavePath = path;
    // Both directions wait for a host.
    m_input = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    m_input->setEnabled(false);
    connect(m_input, &QSocketNotifier::activated, this, &PtyConsole::readInput);
    m_output = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_output->setEnabled(false);
    connect(m_output, &QSocketNotifier::activated, this, &PtyConsole::writable);
    m_hostOpens = new QSocketNotifier(m_opens, QSocketNotifier::Read, this);
    connect(m_hostOpens, &QSocketNotifier::activated, this, &PtyConsole::checkForHost);
    connect(m_arrival, &Deadline::reached, this, &PtyConsole::arrived);
    connect(m_nextPiece, &Deadline::reached, this, &PtyConsole::send);
    awaitHost();
    return true;
}

void PtyConsole::readInput()
{
    const qint64 now = Deadline::now();
    // What has crossed by now goes first, so that all still crossing comes
    // after now, and the bytes read now queue behind it.
    takeArrived(now);
    char buffer[MaxArriving];
    const ssize_t n = ::read(m_master, buffer, size_t(MaxArriving - m_arriving.size()));
    if (n > 0) {
        if (m_arriving.isEmpty())
            m_firstArrivalNs = now + m_byteNs;
        m_arriving.append(buffer, int(n));
        if (m_byteNs == 0)
            takeArrived(now);
        if (m_arriving.size() >= MaxArriving || outputWaits())
            m_input->setEnabled(false);
        awaitArrival();
    } else if (n == 0 || errno != EAGAIN) {
        // EIO: the last host has closed the line.
        hangUp();
    }
}

// Bytes that have crossed wait while the adapter's output does: it reads
// on once the host has read.
void PtyConsole::takeArrived(qint64 now)
{
    if (m_arriving.isEmpty() || now < m_firstArrivalNs)
        return;
    const qint64 crossed = m_byteNs > 0 ? (now - m_firstArrivalNs) / m_byteNs + 1 : m_arriving.size();
    int count = 0;
    while (count < m_arriving.size() && count < crossed && !outputWaits())
        take(m_arriving.at(count++));
    m_arriving.remove(0, count);
    m_firstArrivalNs += count * m_byteNs;
}

void PtyConsole::arrived()
{
    takeArrived(Deadline::now());
    if (m_hostHere && !m_input->isEnabled() && m_arriving.size() < MaxArriving && !outputWaits())
        m_input->setEnabled(true);
    awaitArrival();
}

bool PtyConsole::outputWaits() const
{
    return m_sending.size() - m_sendingFrom > MaxWaiting;
}

// The adapter has something to do when a line's ending has crossed; a full
// queue also wakes it half-way through, to read on while the line is busy.
void PtyConsole::awaitArrival()
{
    // What has crossed stays put until the host reads: send() wakes this.
    if (outputWaits()) {
        m_arrival->cancel();
        return;
    }
    int next = -1;
    for (int i = 0; i < m_arriving.size() && next < 0; ++i) {
        if (m_arriving.at(i) == '\r' || m_arriving.at(i) == '\n')
            next = i;
    }
    if (m_arriving.size() >= MaxArriving && (next < 0 || next > MaxArriving / 2))
        next = MaxArriving / 2;
    if (next < 0)
        m_arrival->cancel();
    else
        m_arrival->at(m_firstArrivalNs + next * m_byteNs);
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
        m_lineCut = false;
    } else if (m_line.size() < MaxLine) {
        m_line += byte;
    } else {
        m_lineCut = true;
    }
}

void PtyConsole::answer(const QByteArray &line)
{
    if (!m_adapter) {
        emit lineReceived(line);
        return;
    }
    // The prompt the line was typed at is on the host's screen already; the
    // one after the answer is the adapter's as the line left it.
    // A line past the buffer is refused as a bad line is, with what of it
    // the buffer kept.
    const QString shown = m_lineCut ? QString::fromLatin1(line)
                                          + QStringLiteral("\nLine too long: the console takes at most %1 "
                                                           "characters (help lists the commands)")
                                                .arg(MaxLine)
                                    : m_adapter->execute(QString::fromLatin1(line));
    queue(m_adapter->onTheLine(shown));
}

void PtyConsole::queue(const QByteArray &bytes)
{
    // An idle line saves up no time for the bytes to come.
    if (m_sendingFrom == m_sending.size()) {
        m_sentUntilNs = qMax(m_sentUntilNs, Deadline::now());
        m_sending.clear();
        m_sendingFrom = 0;
    }
    m_sending += bytes;
    send();
}

void PtyConsole::send()
{
    // Answers to nobody, or waiting for the host to read: nothing to do now.
    if (!m_hostHere || m_output->isEnabled())
        return;
    const bool waited = outputWaits();
    qint64 due = m_sending.size() - m_sendingFrom;
    if (m_byteNs > 0)
        due = qMin(due, (Deadline::now() - m_sentUntilNs) / m_byteNs);
    if (due > 0) {
        const ssize_t written = ::write(m_master, m_sending.constData() + m_sendingFrom, size_t(due));
        if (written < 0 && errno != EAGAIN) {
            // EIO: the host has just gone, which the reading side hangs up on.
            m_nextPiece->cancel();
            return;
        }
        if (written > 0) {
            // Sent bytes are let go of in bulk, not copied out from under
            // the rest at each write.
            m_sendingFrom += int(written);
            m_sentUntilNs += written * m_byteNs;
            if (m_sendingFrom >= MaxWaiting) {
                m_sending.remove(0, m_sendingFrom);
                m_sendingFrom = 0;
            }
        }
        // Input held back for this output is taken again, from the event
        // loop: taking it here would send from within a send.
        if (waited && !outputWaits())
            m_arrival->at(Deadline::now());
        if (written < due) {
            // The terminal's buffer is full: the host reads no faster.
            m_nextPiece->cancel();
            m_output->setEnabled(true);
            return;
        }
    }
    const int left = m_sending.size() - m_sendingFrom;
    if (left == 0)
        m_nextPiece->cancel();
    else
        m_nextPiece->at(m_sentUntilNs + qMin(pieceBytes(), qint64(left)) * m_byteNs);
}

qint64 PtyConsole::pieceBytes() const
{
    return m_byteNs > 0 ? qMax(PieceBytes, PieceNs / m_byteNs) : PieceBytes;
}

void PtyConsole::writable()
{
    m_output->setEnabled(false);
    // A line held up by its host saves up no time either.
    m_sentUntilNs = qMax(m_sentUntilNs, Deadline::now());
    send();
}

void PtyConsole::hangUp()
{
    m_hostHere = false;
    m_input->setEnabled(false);
    m_output->setEnabled(false);
    // What the host sent before it went crosses all the same, and the
    // adapter takes it; its answers are for nobody.
    for (const char byte : std::exchange(m_arriving, QByteArray()))
        take(byte);
    m_arrival->cancel();
    // Neither the rest of a reply nor a line left half typed is for the next host.
    m_sending.clear();
    m_sendingFrom = 0;
    m_nextPiece->cancel();
    m_line.clear();
    m_lineCut = false;
    m_afterCr = false;
    // The kernel keeps what the slave side did not read over a close and the
    // next open; only a flush from the slave side drops it.
    const int slave = ::open(m_slavePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) {
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
    emit hostLeft();
    awaitHost();
}

void PtyConsole::awaitHost()
{
    m_hostOpens->setEnabled(true);
    checkForHost();
}

// Any open of the slave wakes this, the flush's own among them: the master
// says whether a host holds the slave open now.
void PtyConsole::checkForHost()
{
    char events[4096];
    while (::read(m_opens, events, sizeof events) > 0) {
    }
    pollfd line{m_master, POLLIN, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & POLLHUP))
        return;
    m_hostOpens->setEnabled(false);
    m_hostHere = true;
    m_input->setEnabled(true);
    emit hostArrived();
}
