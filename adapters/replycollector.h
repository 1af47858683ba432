#ifndef REPLYCOLLECTOR_H
#define REPLYCOLLECTOR_H

#include "linedecoder.h"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

// Tells, in what an adapter sends over a line, a command's reply from the
// adapter's own output, and keeps track of whether the adapter is still in
// step with the commands sent. Text is handed on exactly as decoded:
// nothing is added to it, line breaks included.
//
// The prompt is found at a line's beginning: the first beginning of a line,
// as its characters arrive, that the pattern matches whole ends the reply
// there, even with more on that line. A line that cannot begin with the
// prompt any more is not looked at again.
//
// The line's rules, state by state (a "bound" is limitMs or limitBytes,
// whichever comes first; "out of step" means a sync line goes out before
// the next command; a line "restates" the command when it is the echo,
// white space at its end aside):
//
//   state     what comes                          what follows
//   Idle      anything                            output; stays Idle
//   Awaiting  text before the pending sync's      output
//             token, then before the echo
//             the echo's line                     the reply begins
//             a line beginning with the prompt    reply (Prompt); Settling
//             a line restating the command        the reply's, if the prompt
//                                                 comes next (the adapter's
//                                                 answer)
//               right after the echo, then more   the echo twice: the echo,
//                                                 echoedTwice()
//               elsewhere, then more; the banner  reply (OutOfStep) before it;
//                                                 Draining, out of step
//             no prompt profile: quiet            reply (Quiet, or NoEcho); Idle
//             nothing for timeoutMs               reply (Silence, or NoEcho); Draining, out of step
//             the bound                           reply (Limit); Idle, out of step
//             no echo: a first line restating     a sign of an echo: two in a
//             the command, then more              row for two commands, and
//                                                 the echo is awaited until
//                                                 the line is lost, echoFound()
//   Syncing   text before the token's echo        output
//             the prompt after the token's echo   synced; Settling
//             (no echo: a prompt, then quiet)     synced; Idle
//             nothing for timeoutMs, the bound    not answered; Idle, the token still pending
//   Settling  anything                            output; quiet for settleMs
//                                                 (slow: timeoutMs): Idle
//             after a reply's prompt, a line that    output; the reply was cut
//             is not the banner, then a prompt       (restAfterPrompt)
//   Draining  with echo: a line beginning with    output; Settling
//             the prompt
//             anything else                       output; quiet for timeoutMs: Idle
//   any       after a reply: a line beginning     output; out of step
//             with the prompt and going on with
//             a command sent, or a command's
//             echo line
//   any       the banner's line, unasked, and     restarted
//             not ending with what the host sent
//   Settling, Draining: the bound                 Idle, out of step
//
// Without a prompt (a quietMs profile) only a bound, a lost line and, with
// echo, a reply whose echo never came put the adapter out of step: every
// reply there ends on quiet. The owner
// sends an unanswered sync again, and after three in a row takes the
// slower path (setSlow()), on which the token is awaited no more.
class ReplyCollector : public QObject
{
    Q_OBJECT

public:
    struct Ending
    {
        // Matches the adapter's prompt at a line's beginning; none when the
        // adapter has no prompt to wait for.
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
        // A reply, the settling after it, a late rest's drain or a sync
        // ends this long after it began at the latest, or after so many
        // bytes, however the adapter goes on.
        int limitMs = 10000;
        qint64 limitBytes = 65536;
        // Matches the line the adapter prints when it starts; none when not
        // known.
        QRegularExpression banner;
    };

    enum class State { Idle, Awaiting, Syncing, Settling, Draining };
    // How a reply ended.
    enum class End { Prompt, Quiet, Silence, NoEcho, Limit, OutOfStep, LineLost };

    // How far into a line its beginning is looked at for the prompt.
    static constexpr int MaxPrompt = 256;

    explicit ReplyCollector(const Ending &ending, QObject *parent = nullptr);

    State state() const { return m_state; }
    // Whether a sync line must go out before the next command.
    bool outOfStep() const { return m_outOfStep; }
    // Whether each command's echo is awaited: as the profile says, or
    // since the adapter was found to echo.
    bool echoes() const { return m_ending.echo; }
    // The slower path, for an adapter that does not answer the sync line:
    // the sync awaited no more, and after a prompt a time-out's quiet
    // before the next command.
    void setSlow(bool slow);
    // A command has gone out while Idle; echo is its text as the adapter
    // echoes it.
    void expectReply(const QString &echo);
    // A sync line has gone out while Idle: nothing counts as a reply until
    // its echo has come back.
    void expectSync(const QString &line);
    void feed(const QByteArray &bytes);
    // The line is gone: the reply awaited ends with what has come. A line
    // opened again is greeted anew, which puts it in step.
    void lineLost();

signals:
    // The reply to the command expected, once; empty when nothing of it came.
    void reply(const QString &text, ReplyCollector::End end);
    // The adapter's own output, as it comes.
    void output(const QString &text);
    // Idle again after a reply or a sync: the next command may go out.
    void ready();
    // The adapter went on past the bound; the next command goes out anyway.
    void overrun();
    // The sync line's answer came (or, without echo, a prompt and quiet),
    // or the bound passed first.
    void synced(bool answered);
    // The banner's line came: the adapter has started afresh.
    void restarted(const QString &line);
    // A timer is about to end a phase: what the line holds already is to
    // be fed first, so that no phase ends before its time.
    void aboutToExpire();
    // So many lines ran past LineDecoder::MaxLine and were broken, counted
    // once for each reply, or for the output before a command.
    void linesCut(int count);
    // The reply handed on last ended at a prompt, and yet its settle
    // brought a line of text that is not the banner, then another prompt:
    // the prompt was the reply's own text, or the reply came twice; it was
    // not whole. A lone extra prompt is no sign of it.
    void restAfterPrompt();
    // The echo came twice, as when local echo is on at both ends; both are
    // taken as the echo.
    void echoedTwice(const QString &echo);
    // Without echo in the profile, the replies to two commands in a row
    // began with their command's text: the echo is awaited from now on,
    // until the line is lost.
    void echoFound(const QString &echo);

private:
    // What is handed on waits in order until the collector is done with
    // what came: a reply's handler may run events, and the line's next
    // bytes with them.
    struct Event
    {
        enum Kind { Output, Reply, Ready, Overrun, Synced, Restarted, LinesCut, RestAfterPrompt, EchoedTwice,
                    EchoFound } kind;
        QString text;
        End end = End::Prompt;
        int number = 0;
    };

    void expired(bool bound);
    void take(const QString &text);
    void give(const QString &text, int from, int to);
    void lineEnded();
    void headLineEnded();
    void bodyLineEnded(bool whole, bool banner);
    void noticeEcho(bool restated);
    void cutAt(int at);
    void restartLine();
    void promptFound();
    void finish(End end, State next);
    void syncEnded(bool answered);
    void boundReached();
    void settle(State next);
    void enter(State next);
    void post(Event::Kind kind, const QString &text = QString(), End end = End::Prompt, int number = 0);
    void flush();
    void reportCuts();
    bool prompted() const { return !m_ending.prompt.pattern().isEmpty(); }
    // What must come, as a line's end, before the reply counts.
    QString wanted() const { return m_tokenPending ? m_token : m_echo; }
    bool ranAhead() const;
    bool hostSent() const;

    Ending m_ending;
    bool m_profileEcho;
    bool m_slow = false;
    LineDecoder m_decoder;
    State m_state = State::Idle;
    // The reply as far as it has come; before its echo, the line that may
    // still end with it.
    QString m_text;
    QString m_echo;
    bool m_echoSeen = false;
    // The sync line's echo, which must come back before anything counts.
    QString m_token;
    bool m_tokenPending = false;
    bool m_outOfStep = false;
    // Without echo, a prompt came while syncing.
    bool m_syncPrompted = false;
    // The line as far as it has come, to MaxPrompt characters and a
    // command's length; where the prompt at its beginning ends, or -1; how
    // far it has been looked at for the prompt, and whether it is done.
    QString m_line;
    int m_lineLength = 0;
    int m_promptEnd = -1;
    bool m_lineDone = false;
    // Whether the prompt counts, in this state, from this line on.
    bool m_promptCounts = false;
    // The commands sent lately, as echoed, for a sign of an adapter that
    // ran ahead.
    QStringList m_sent;
    // Where the reply's current line begins.
    int m_textLineStart = 0;
    // Settling after a reply that ended at a prompt; a line of text has
    // come since.
    bool m_afterPrompt = false;
    bool m_textAfterPrompt = false;
    // The echo's line is over: what comes is the reply's body, from here.
    bool m_inBody = false;
    int m_bodyStart = 0;
    // Where a body line that restates the command begins, or -1.
    int m_restated = -1;
    // Without echo: the reply's first line is its command's text; more
    // came after it; the last command whose reply so began.
    bool m_firstOwn = false;
    bool m_echoSign = false;
    QString m_lastOwn;
    QList<Event> m_events;
    bool m_flushing = false;
    qint64 m_phaseBytes = 0;
    qint64 m_fed = 0;
    int m_cutsReported = 0;
    // A phase ends when no byte has come for a while (the reply's time-out,
    // the quiet of an adapter without a prompt, the settle, the drain's
    // quiet), or at the bound at the latest.
    QTimer m_silence;
    QTimer m_limit;
};

#endif
