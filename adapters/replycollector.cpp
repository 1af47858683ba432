#include "replycollector.h"

namespace {

// Enough of a line for its prompt and a command after it.
constexpr int LineKept = ReplyCollector::MaxPrompt + 512;
// So many commands sent lately are known, for an adapter that ran ahead.
constexpr int SentKept = 16;

} // namespace

ReplyCollector::ReplyCollector(const Ending &ending, QObject *parent)
    : QObject(parent), m_ending(ending), m_lineDone(!prompted())
{
    // A coarse timer may fire early: a phase never ends before its time.
    m_silence.setTimerType(Qt::PreciseTimer);
    m_limit.setTimerType(Qt::PreciseTimer);
    m_silence.setSingleShot(true);
    m_limit.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] { expired(false); });
    connect(&m_limit, &QTimer::timeout, this, [this] { expired(true); });
}

void ReplyCollector::expired(bool bound)
{
    // What the line holds already came before the timer's end.
    const qint64 fed = m_fed;
    const State state = m_state;
    emit aboutToExpire();
    if (m_state != state || (!bound && m_fed != fed) || m_state == State::Idle) {
        flush();
        return;
    }
    if (bound) {
        boundReached();
        flush();
        return;
    }
    switch (m_state) {
    case State::Awaiting:
        if (m_tokenPending) {
            finish(End::OutOfStep, prompted() ? State::Draining : State::Idle);
            m_outOfStep = true;
        } else if (!prompted()) {
            // Without a prompt, quiet is how a reply ends.
            finish(m_echoSeen ? End::Quiet : End::NoEcho, State::Idle);
        } else {
            // The reply has timed out, and its rest may still come.
            finish(m_echoSeen ? End::Silence : End::NoEcho, State::Draining);
            m_outOfStep = true;
        }
        break;
    case State::Syncing:
        if (m_ending.echo)
            syncEnded(!m_tokenPending);
        else
            syncEnded(m_syncPrompted || !prompted());
        break;
    case State::Settling:
    case State::Draining:
        settle(State::Idle);
        break;
    case State::Idle:
        break;
    }
    flush();
}

void ReplyCollector::expectReply(const QString &echo)
{
    Q_ASSERT(m_state == State::Idle);
    reportCuts();
    m_text.clear();
    // The echo comes over the line: it is looked for as the line shows it.
    m_echo = LineDecoder().decode(echo.toLatin1());
    if (!m_echo.isEmpty()) {
        m_sent.removeAll(m_echo);
        m_sent.append(m_echo);
        if (m_sent.size() > SentKept)
            m_sent.removeFirst();
    }
    m_echoSeen = !m_ending.echo;
    m_inBody = !m_ending.echo && !m_tokenPending;
    m_promptCounts = m_inBody;
    m_textLineStart = 0;
    restartLine();
    enter(State::Awaiting);
    flush();
}

void ReplyCollector::expectSync(const QString &line)
{
    Q_ASSERT(m_state == State::Idle);
    reportCuts();
    m_token = LineDecoder().decode(line.toLatin1());
    m_tokenPending = m_ending.echo;
    m_syncPrompted = false;
    m_promptCounts = !m_ending.echo;
    restartLine();
    enter(State::Syncing);
    flush();
}

// A reply or a sync begins a line of its own for the prompt: what came of
// the line before it is not its beginning.
void ReplyCollector::restartLine()
{
    m_line.clear();
    m_lineLength = 0;
    m_promptEnd = -1;
    m_lineDone = !prompted();
}

void ReplyCollector::enter(State next)
{
    m_state = next;
    m_afterPrompt = m_textAfterPrompt = false;
    m_phaseBytes = 0;
    m_silence.stop();
    m_limit.stop();
    switch (next) {
    case State::Idle:
        return;
    case State::Awaiting:
    case State::Syncing:
    case State::Draining:
        m_silence.setInterval(prompted() ? m_ending.timeoutMs : m_ending.quietMs);
        break;
    case State::Settling:
        m_silence.setInterval(m_ending.settleMs);
        break;
    }
    m_silence.start();
    m_limit.start(m_ending.limitMs);
}

// A phase ran to its bound: the adapter never went quiet, which is said
// before the next command can go out, and may be out of step.
void ReplyCollector::boundReached()
{
    post(Event::Overrun);
    m_outOfStep = true;
    if (m_state == State::Awaiting)
        finish(End::Limit, State::Idle);
    else if (m_state == State::Syncing)
        syncEnded(false);
    else
        settle(State::Idle);
}

void ReplyCollector::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_fed += bytes.size();
    // The LF of a CR LF shows as nothing, but the line was not silent.
    if (m_state != State::Idle)
        m_silence.start();
    take(m_decoder.decode(bytes));
    if (m_state != State::Idle) {
        if (m_phaseBytes >= m_ending.limitBytes)
            boundReached();
    }
    flush();
}

// The text, character by character as far as the prompt needs it: each
// line's beginning is looked at as it grows, and the state may change at
// any character.
void ReplyCollector::take(const QString &text)
{
    int from = 0;
    for (int i = 0; i < text.size();) {
        const QChar c = text.at(i++);
        // The phase's bytes, counted as the characters that stand for them
        // (an escape as four): a piece that ends one phase and begins the
        // next is the next one's only from where it begins.
        ++m_phaseBytes;
        if (c == QLatin1Char('\n')) {
            give(text, from, i);
            from = i;
            lineEnded();
            continue;
        }
        ++m_lineLength;
        if (m_line.size() < LineKept)
            m_line += c;
        if (m_lineDone)
            continue;
        const QRegularExpressionMatch match =
            m_ending.prompt.match(m_line, 0, QRegularExpression::PartialPreferCompleteMatch);
        if (match.hasMatch()) {
            m_promptEnd = m_line.size();
            m_lineDone = true;
            give(text, from, i);
            from = i;
            promptFound();
        } else if (!match.hasPartialMatch() || m_line.size() >= MaxPrompt) {
            // No more of this line can make it begin with the prompt.
            m_lineDone = true;
        }
    }
    give(text, from, text.size());
    // Before the echo, what cannot be its beginning is the adapter's own.
    if (m_state == State::Awaiting && !m_inBody) {
        const int before = int(m_text.size()) - int(wanted().size());
        if (before > 0) {
            post(Event::Output, m_text.left(before));
            m_text.remove(0, before);
        }
    }
}

void ReplyCollector::give(const QString &text, int from, int to)
{
    if (to <= from)
        return;
    if (m_state == State::Awaiting)
        m_text += QStringView(text).mid(from, to - from);
    else
        post(Event::Output, text.mid(from, to - from));
}

bool ReplyCollector::ranAhead() const
{
    if (m_lineLength > m_line.size())
        return false;
    const QStringView rest = m_promptEnd >= 0 ? QStringView(m_line).mid(m_promptEnd) : QStringView();
    for (const QString &sent : m_sent) {
        if (m_line == sent || (m_promptEnd >= 0 && rest.startsWith(sent)))
            return true;
    }
    return false;
}

void ReplyCollector::lineEnded()
{
    // m_line is the line just ended, its line break not included.
    const bool whole = m_lineLength == m_line.size();
    const bool banner = !m_ending.banner.pattern().isEmpty() && whole && m_ending.banner.match(m_line).hasMatch();
    switch (m_state) {
    case State::Awaiting:
        if (!m_inBody) {
            if (m_text.endsWith(wanted() + QLatin1Char('\n'))) {
                if (m_tokenPending) {
                    // The sync's answer and prompt are the adapter's own.
                    m_tokenPending = false;
                    post(Event::Output, m_text);
                    m_text.clear();
                    if (!m_ending.echo)
                        m_inBody = m_promptCounts = true;
                } else {
                    const int echoAt = int(m_text.size() - m_echo.size() - 1);
                    if (echoAt > 0)
                        post(Event::Output, m_text.left(echoAt));
                    m_text.remove(0, echoAt);
                    m_echoSeen = m_inBody = m_promptCounts = true;
                }
            } else {
                post(Event::Output, m_text);
                m_text.clear();
            }
            m_textLineStart = int(m_text.size());
            if (banner)
                post(Event::Restarted, m_line);
            break;
        }
        // The command's echo a second time, or the adapter's start: what
        // follows is not this command's.
        if ((m_ending.echo && !m_echo.isEmpty() && m_line == m_echo && whole) || banner) {
            const QString rest = m_text.mid(m_textLineStart);
            m_text.truncate(m_textLineStart);
            finish(End::OutOfStep, prompted() ? State::Draining : State::Idle);
            m_outOfStep = true;
            post(Event::Output, rest);
            if (banner)
                post(Event::Restarted, m_line);
            break;
        }
        m_textLineStart = int(m_text.size());
        break;
    case State::Syncing:
        if (m_tokenPending && whole && m_line.endsWith(m_token)) {
            m_tokenPending = false;
            m_promptCounts = true;
        }
        if (banner)
            post(Event::Restarted, m_line);
        break;
    case State::Idle:
    case State::Settling:
    case State::Draining:
        if (ranAhead())
            m_outOfStep = true;
        if (banner)
            post(Event::Restarted, m_line);
        else if (m_afterPrompt && !QStringView(m_line).mid(qMax(m_promptEnd, 0)).trimmed().isEmpty())
            m_textAfterPrompt = true;
        break;
    }
    restartLine();
}

void ReplyCollector::promptFound()
{
    switch (m_state) {
    case State::Awaiting:
        if (m_inBody)
            finish(End::Prompt, State::Settling);
        break;
    case State::Syncing:
        if (!m_promptCounts)
            break;
        if (m_ending.echo) {
            post(Event::Synced, QString(), End::Prompt, 1);
            m_outOfStep = false;
            enter(State::Settling);
        } else {
            // Quiet after it is all there is to wait for.
            m_syncPrompted = true;
            m_silence.start();
        }
        break;
    case State::Draining:
        // The late rest is over at its prompt; then the line settles.
        enter(State::Settling);
        break;
    case State::Settling:
        if (m_textAfterPrompt) {
            post(Event::RestAfterPrompt);
            m_afterPrompt = m_textAfterPrompt = false;
        }
        break;
    case State::Idle:
        break;
    }
}

void ReplyCollector::lineLost()
{
    if (m_state == State::Awaiting)
        finish(End::LineLost, State::Idle);
    else
        enter(State::Idle);
    // A line opened again is greeted anew: the greeting and set-up put the
    // adapter in step.
    m_outOfStep = false;
    m_tokenPending = false;
    reportCuts();
    flush();
}

void ReplyCollector::finish(End end, State next)
{
    // Nothing of the reply came before its echo: what did is output.
    QString text;
    if (m_inBody && !m_tokenPending)
        text = m_text;
    else if (!m_text.isEmpty())
        post(Event::Output, m_text);
    m_text.clear();
    m_inBody = false;
    enter(next);
    m_afterPrompt = end == End::Prompt && next == State::Settling;
    post(Event::Reply, text, end);
    reportCuts();
    if (next == State::Idle)
        post(Event::Ready);
}

void ReplyCollector::syncEnded(bool answered)
{
    post(Event::Synced, QString(), End::Prompt, answered ? 1 : 0);
    m_outOfStep = false;
    settle(State::Idle);
}

void ReplyCollector::settle(State next)
{
    enter(next);
    reportCuts();
    post(Event::Ready);
}

void ReplyCollector::reportCuts()
{
    const int cuts = m_decoder.cuts() - m_cutsReported;
    m_cutsReported = m_decoder.cuts();
    if (cuts > 0)
        post(Event::LinesCut, QString(), End::Prompt, cuts);
}

void ReplyCollector::post(Event::Kind kind, const QString &text, End end, int number)
{
    if (kind == Event::Output) {
        if (text.isEmpty())
            return;
        // Pieces of output in a row are one.
        if (!m_events.isEmpty() && m_events.last().kind == Event::Output) {
            m_events.last().text += text;
            return;
        }
    }
    m_events.append({kind, text, end, number});
}

// Hands on what waits, in order; what comes meanwhile, from a handler that
// ran events, waits its turn behind it.
void ReplyCollector::flush()
{
    if (m_flushing)
        return;
    m_flushing = true;
    while (!m_events.isEmpty()) {
        const Event event = m_events.takeFirst();
        switch (event.kind) {
        case Event::Output:
            emit output(event.text);
            break;
        case Event::Reply:
            emit reply(event.text, event.end);
            break;
        case Event::Ready:
            emit ready();
            break;
        case Event::Overrun:
            emit overrun();
            break;
        case Event::Synced:
            emit synced(event.number != 0);
            break;
        case Event::Restarted:
            emit restarted(event.text);
            break;
        case Event::LinesCut:
            emit linesCut(event.number);
            break;
        case Event::RestAfterPrompt:
            emit restAfterPrompt();
            break;
        }
    }
    m_flushing = false;
}
