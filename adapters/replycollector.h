#ifndef REPLYCOLLECTOR_H
#define REPLYCOLLECTOR_H

#include "linedecoder.h"

#include <QObject>
#include <QRegularExpression>
#include <QTimer>

// Tells, in what an adapter sends over a line, a command's reply from the
// adapter's own output. A reply begins at its command's echo (or with the
// first byte, for an adapter that does not echo) and ends at the adapter's
// prompt, after a quiet spell for an adapter without one, when no byte has
// come for a time-out, or at a bound for an adapter that never stops. After
// a reply the next command waits until the line has settled, so that what
// the adapter writes after its prompt is not taken for the next reply; after
// a time-out, until the late rest has come. Text is handed on exactly as
// decoded: nothing is added to it, line breaks included.
class ReplyCollector : public QObject
{
    Q_OBJECT

public:
    struct Ending
    {
        // Matches the adapter's prompt, the last line of its output; none
        // when the adapter has no prompt to wait for.
        QRegularExpression prompt;
        // Whether the adapter echoes each command, as a console does.
        bool echo = false;
        // Without a prompt: a reply is complete after this much silence,
        // counted from the command.
        int quietMs = 0;
        // After a prompt the next command waits for this much silence.
        int settleMs = 30;
        // A reply times out when no byte has come for this long.
        int timeoutMs = 2000;
        // A reply, the settling after it or a late rest's drain ends this
        // long after it began at the latest, however the adapter goes on.
        int limitMs = 10000;
    };

    // Idle: what comes is the adapter's own output. Awaiting: a command is
    // out and what comes is its reply. Settling: the reply has ended at the
    // prompt and the line is not yet quiet. Draining: the reply timed out
    // and its late rest may still come.
    enum class State { Idle, Awaiting, Settling, Draining };
    // How a reply ended.
    enum class End { Prompt, Quiet, Silence, Limit, LineLost };

    explicit ReplyCollector(const Ending &ending, QObject *parent = nullptr);

    State state() const { return m_state; }
    // A command has gone out while Idle; echo is its text as the adapter
    // echoes it.
    void expectReply(const QString &echo);
    void feed(const QByteArray &bytes);
    // The line is gone: the reply awaited ends with what has come.
    void lineLost();

signals:
    // The reply to the command expected, once; empty when nothing of it came.
    void reply(const QString &text, ReplyCollector::End end);
    // The adapter's own output, as it comes.
    void output(const QString &text);
    // Idle again after a reply: the next command may go out.
    void ready();
    // The adapter went on past the limit; the next command goes out anyway.
    void overrun();
    // So many lines ran past LineDecoder::MaxLine and were broken, counted
    // once for each reply, or for the output before a command.
    void linesCut(int count);

private:
    void finish(End end, State next);
    void settle(State next);
    void enter(State next);
    void reportCuts();
    bool isPrompt(QStringView line) const;
    int promptLineEnd(const QString &text, int from, int *unfinished = nullptr) const;

    Ending m_ending;
    LineDecoder m_decoder;
    State m_state = State::Idle;
    // The reply as far as it has come; before its echo, what came before it.
    QString m_text;
    QString m_echo;
    bool m_echoSeen = false;
    // Where the reply's lines not yet looked at for the prompt begin.
    int m_scanFrom = 0;
    // The last line received, for the prompt that ends a late rest.
    QString m_lastLine;
    int m_cutsReported = 0;
    // A phase ends when no byte has come for a while (the reply's time-out,
    // the quiet of an adapter without a prompt, the settle, the drain's
    // quiet), or at the limit at the latest.
    QTimer m_silence;
    QTimer m_limit;
};

#endif
