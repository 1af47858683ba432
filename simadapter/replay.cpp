/*
 * Plays the recorded adapter pieces to the console while checking each line the host sends against
 * the recording. The constructor turns the recorded host bytes into expected lines and connects
 * the signals, so it has to run before the console is opened, which may already report a host.
 * From then on play() walks the pieces through m_next, stopping at one that needs a line or a
 * later moment; heard() and the deadline call it again. A difference latches m_differed, which
 * ends playing and decides the exit code.
 */
#include "replay.h"
#include "deadline.h"
#include "ptyconsole.h"
#include "quoting.h"

#include <cstdio>
#include <utility>

namespace {

QString shown(const QByteArray &line)
{
    return Quoting::quoted(QString::fromLatin1(line));
}

} // namespace

Replay::Replay(PtyConsole &console, const QList<Recording::Piece> &pieces, QObject *parent)
    : QObject(parent), m_console(console), m_pieces(pieces), m_due(new Deadline(this))
{
    // The host's bytes cut into lines as the console cuts them: CR, LF or
    // CR LF ends one.
    QByteArray line;
    // Kept across pieces, as the unfinished line is: "he" then "lp\r" then "\n" gives one line,
    // with 0, 1 and 1 in m_linesBy. A last line without an ending is not expected from the host.
    bool afterCr = false;
    for (const Recording::Piece &piece : std::as_const(m_pieces)) {
        if (piece.who == Recording::Who::Host) {
            for (const char byte : piece.bytes) {
                if (byte == '\n' && afterCr) {
                    afterCr = false;
                    continue;
                }
                afterCr = byte == '\r';
                if (byte == '\r' || byte == '\n')
                    m_expected << std::exchange(line, QByteArray());
                else
                    line += byte;
            }
        }
        m_linesBy << int(m_expected.size());
    }
    connect(&console, &PtyConsole::hostArrived, this, &Replay::hostArrived);
    connect(&console, &PtyConsole::lineReceived, this, &Replay::heard);
    connect(&console, &PtyConsole::hostLeft, this, &Replay::hostLeft);
    connect(m_due, &Deadline::reached, this, &Replay::play);
}

// The recording's clock starts when its host opens the line.
void Replay::hostArrived()
{
    if (m_started)
        return;
    m_started = true;
    m_anchorNs = Deadline::now();
    play();
}

void Replay::heard(const QByteArray &line)
{
    // Taken before the append, so it is this line's index: the third line has 2 and is reported as
    // command 3.
    const int number = int(m_heardAtNs.size());
    m_heardAtNs << Deadline::now();
    // Said once; each later line gets a word, so that its host is answered.
    if (m_differed) {
        m_console.write("\r\nsimadapter: the replay stopped where the host differed from the recording\r\n");
        return;
    }
    {
        if (number >= m_expected.size())
            differ(QStringLiteral("the host sent %1 after the last command recorded").arg(shown(line)));
        else if (line != m_expected.at(number))
            differ(QStringLiteral("the host sent %1 where the recording has %2 (command %3)")
                       .arg(shown(line), shown(m_expected.at(number)))
                       .arg(number + 1));
    }
    play();
}

void Replay::play()
{
    while (m_next < m_pieces.size() && !m_differed) {
        const Recording::Piece &piece = m_pieces.at(m_next);
        if (piece.who == Recording::Who::Host) {
            // Its commands sent: what follows keeps its time after the last.
            const int needed = m_linesBy.at(m_next);
            // No timer is set here: the next line heard resumes at this same piece.
            if (m_heardAtNs.size() < needed)
                return;
            m_anchorUs = piece.us;
            if (needed > 0)
                m_anchorNs = qMax(m_anchorNs, m_heardAtNs.at(needed - 1));
            ++m_next;
            continue;
        }
        // With a command recorded at 5000 us and heard at T, a piece recorded at 7000 us is due at
        // T + 2,000,000 ns. One already overdue goes out at once, still in order.
        const qint64 due = m_anchorNs + (piece.us - m_anchorUs) * 1000;
        if (due > Deadline::now()) {
            m_due->at(due);
            return;
        }
        m_console.write(piece.bytes);
        ++m_next;
    }
}

void Replay::differ(const QString &why)
{
    m_differed = true;
    m_due->cancel();
    std::fprintf(stderr, "simadapter: %s\n", qPrintable(why));
    m_console.write("\r\nsimadapter: " + why.toLatin1() + "\r\n");
}

void Replay::hostLeft()
{
    // The console hands over the lines it still held before it signals this, so the count is
    // final.
    if (!m_differed && m_heardAtNs.size() < m_expected.size())
        differ(QStringLiteral("the host left after %1 of the %2 commands recorded")
                   .arg(m_heardAtNs.size())
                   .arg(m_expected.size()));
    emit finished(m_differed ? 1 : 0);
}
