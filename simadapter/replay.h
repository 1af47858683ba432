#ifndef REPLAY_H
#define REPLAY_H

#include "recording.h"

#include <QList>
#include <QObject>

class Deadline;
class PtyConsole;

// A recorded session served to a host: each line the host sends is held to
// the recorded command, and the adapter's pieces go out at their recorded
// times after the command before them, in their order, the unasked ones
// too, so that a reply waits for its command and a flood or a late rest
// keeps its clock. A command that differs is said, on standard error and to
// the host, and the recording is played no further.
class Replay : public QObject
{
    Q_OBJECT

public:
    Replay(PtyConsole &console, const QList<Recording::Piece> &pieces, QObject *parent = nullptr);

signals:
    // The host has left: 0 when it sent every command recorded and nothing
    // else, 1 when not.
    void finished(int code);

private:
    void hostArrived();
    void heard(const QByteArray &line);
    void hostLeft();
    void play();
    void differ(const QString &why);

    PtyConsole &m_console;
    QList<Recording::Piece> m_pieces;
    // The host's lines as recorded, and for each piece how many of them
    // had been sent by its end.
    QList<QByteArray> m_expected;
    QList<int> m_linesBy;
    // The lines heard from the host, when each came.
    QList<qint64> m_heardAtNs;
    int m_next = 0;
    bool m_started = false;
    bool m_differed = false;
    // The piece last waited for, as recorded and as it came here.
    qint64 m_anchorUs = 0;
    qint64 m_anchorNs = 0;
    Deadline *m_due;
};

#endif
