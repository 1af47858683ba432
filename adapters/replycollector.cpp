#include "replycollector.h"

ReplyCollector::ReplyCollector(const Ending &ending, QObject *parent)
    : QObject(parent), m_ending(ending)
{
    m_silence.setSingleShot(true);
    m_limit.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        switch (m_state) {
        case State::Awaiting:
            // Without a prompt, silence is how a reply ends; with one, the
            // reply has timed out, and its rest may still come.
            if (m_ending.prompt.pattern().isEmpty())
                finish(End::Quiet, State::Idle);
            else
                finish(End::Silence, State::Draining);
            break;
        case State::Settling:
        case State::Draining:
            settle(State::Idle);
            break;
        case State::Idle:
            break;
        }
    });
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // Said before the next command can go out.
        emit overrun();
        if (m_state == State::Awaiting)
            finish(End::Limit, State::Idle);
        else
            settle(State::Idle);
    });
}

void ReplyCollector::expectReply(const QString &echo)
{
    Q_ASSERT(m_state == State::Idle);
    reportCuts();
    m_text.clear();
    // The echo comes over the line: it is looked for as the line shows it.
    m_echo = LineDecoder().decode(echo.toLatin1());
    m_echoSeen = !m_ending.echo;
    m_scanFrom = 0;
    enter(State::Awaiting);
}

void ReplyCollector::enter(State next)
{
    m_state = next;
    m_silence.stop();
    m_limit.stop();
    const bool prompted = !m_ending.prompt.pattern().isEmpty();
    switch (next) {
    case State::Idle:
        return;
    case State::Awaiting:
    case State::Draining:
        m_silence.setInterval(prompted ? m_ending.timeoutMs : m_ending.quietMs);
        break;
    case State::Settling:
        m_silence.setInterval(m_ending.settleMs);
        break;
    }
    m_silence.start();
    m_limit.start(m_ending.limitMs);
}

void ReplyCollector::feed(const QByteArray &bytes)
{
    const QString text = m_decoder.decode(bytes);
    if (text.isEmpty()) {
        // The LF of a CR LF shows as nothing, but the line was not silent.
        if (!bytes.isEmpty() && m_state != State::Idle)
            m_silence.start();
        return;
    }
    const QString lastLine = m_lastLine;
    const int lineEnd = text.lastIndexOf(QLatin1Char('\n'));
    m_lastLine = lineEnd < 0 ? m_lastLine + text : text.mid(lineEnd + 1);

    switch (m_state) {
    case State::Idle:
        emit output(text);
        return;
    case State::Settling:
        emit output(text);
        m_silence.start();
        return;
    case State::Draining: {
        emit output(text);
        // The late rest is over at its prompt, wherever the piece that
        // brought it ends; then the line settles. A line this piece only
        // ends came before it.
        const QString lines = lastLine + text;
        if (promptLineEnd(lines, text.startsWith(QLatin1Char('\n')) ? lastLine.size() + 1 : 0) >= 0)
            enter(State::Settling);
        else
            m_silence.start();
        return;
    }
    case State::Awaiting:
        break;
    }

    m_silence.start();
    m_text += text;
    if (!m_echoSeen) {
        const int echoAt = m_text.indexOf(m_echo + QLatin1Char('\n'));
        // What cannot be the echo's beginning is the adapter's own output.
        const int before = echoAt >= 0 ? echoAt : qMax(0, m_text.size() - int(m_echo.size()));
        if (before > 0) {
            emit output(m_text.left(before));
            m_text.remove(0, before);
        }
        if (echoAt < 0)
            return;
        m_echoSeen = true;
        m_scanFrom = 0;
    }
    // The first line that is the prompt ends the reply, wherever the piece
    // that brought it ends; the echo's own line is never the prompt.
    int start = m_scanFrom;
    if (m_ending.echo) {
        const int echoEnd = m_text.indexOf(QLatin1Char('\n'));
        if (echoEnd < 0)
            return;
        start = qMax(start, echoEnd + 1);
    }
    const int stop = promptLineEnd(m_text, start, &m_scanFrom);
    if (stop < 0)
        return;
    const QString rest = m_text.mid(stop);
    m_text.truncate(stop);
    finish(End::Prompt, State::Settling);
    if (!rest.isEmpty())
        emit output(rest);
}

// Where the first line of text at or after from that is the prompt ends;
// -1 when there is none, with *unfinished where the last line, which more
// may follow, begins.
int ReplyCollector::promptLineEnd(const QString &text, int from, int *unfinished) const
{
    for (int start = from; start < text.size();) {
        const int end = text.indexOf(QLatin1Char('\n'), start);
        const int stop = end < 0 ? int(text.size()) : end;
        if (isPrompt(QStringView(text).mid(start, stop - start)))
            return stop;
        if (end < 0)
            break;
        start = end + 1;
        from = start;
    }
    if (unfinished)
        *unfinished = from;
    return -1;
}

void ReplyCollector::lineLost()
{
    if (m_state == State::Awaiting)
        finish(End::LineLost, State::Idle);
    else
        enter(State::Idle);
    reportCuts();
}

bool ReplyCollector::isPrompt(QStringView line) const
{
    return !m_ending.prompt.pattern().isEmpty() && m_ending.prompt.match(line).hasMatch();
}

void ReplyCollector::finish(End end, State next)
{
    // Nothing of the reply came before its echo: what did is output.
    QString text;
    if (m_echoSeen)
        text = m_text;
    else if (!m_text.isEmpty())
        emit output(m_text);
    m_text.clear();
    // Set before anyone hears of the reply: the reply's handler may run
    // events, and the line's next bytes with them.
    enter(next);
    emit reply(text, end);
    reportCuts();
    if (next == State::Idle)
        emit ready();
}

void ReplyCollector::settle(State next)
{
    enter(next);
    reportCuts();
    emit ready();
}

void ReplyCollector::reportCuts()
{
    const int cuts = m_decoder.cuts() - m_cutsReported;
    m_cutsReported = m_decoder.cuts();
    if (cuts > 0)
        emit linesCut(cuts);
}
