#ifndef REPLYCOLLECTOR_H
#define REPLYCOLLECTOR_H

#include "linedecoder.h"

#include <QObject>
#include <QRegularExpression>
#include <QTimer>

// Turns what an adapter sends over a line, in whatever pieces it arrives,
// into whole replies: one reply for each command, complete when the
// adapter's prompt ends the output received, when the line has been quiet
// for a while, or at a time-out. The prompt that ends a reply is handed on
// at the start of the next one, as a console shows it before the command
// typed at it. What arrives with no command outstanding is handed on line
// by line.
class ReplyCollector : public QObject
{
    Q_OBJECT

public:
    struct Ending
    {
        // Matches the adapter's prompt at the end of its output; none when
        // the adapter has no prompt to wait for.
        QRegularExpression prompt;
        // Without a prompt: a reply is complete after this much silence.
        int quietMs = 0;
        // A reply is complete this long after its command at the latest.
        int timeoutMs = 2000;
    };

    explicit ReplyCollector(const Ending &ending, QObject *parent = nullptr);

    // A command has gone out: what arrives now is its reply.
    void expectReply();
    bool awaitingReply() const { return m_awaiting; }
    // After a time-out the rest of that reply may still come: the next
    // command waits until the adapter's prompt has come or the line has been
    // quiet for a time-out, so that the rest is not taken for its reply.
    bool draining() const { return m_drain.isActive(); }
    void feed(const QByteArray &bytes);
    // The line is gone: what has arrived is all there is.
    void lineLost();

signals:
    // A command's reply, as far as it came, once.
    void reply(const QString &text);
    // Output with no command outstanding: whole lines, or what is left of
    // a line after a quiet spell.
    void output(const QString &text);
    // The reply's command got no complete reply in time.
    void timedOut();
    // A line ran past LineDecoder::MaxLine and was broken.
    void lineCut();
    // Done draining: the next command may go out.
    void settled();

private:
    void finishReply();
    void handOnOutput(bool partialToo);
    // Where the last line begins when it is the adapter's prompt; -1 when
    // it is not.
    int promptAt() const;

    Ending m_ending;
    LineDecoder m_decoder;
    // Received and not yet handed on.
    QString m_text;
    // The prompt that ended the last reply.
    QString m_prompt;
    bool m_awaiting = false;
    QTimer m_quiet;
    QTimer m_timeout;
    QTimer m_drain;
};

#endif
