#include "replycollector.h"

namespace {

// Enough of a line for its prompt and a command after it.
constexpr int LineKept = ReplyCollector::MaxPrompt + 512;
// So many commands sent lately are known, for an adapter that ran ahead.
constexpr int SentKept = 16;

// A line without the white space at its end, a tab shown as its escape
// included: an echo or a restated command may carry some.
QStringView trimmedEnd(QStringView line)
{
    for (;;) {
        if (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        else if (line.endsWith(QLatin1String("\\x09")))
            line.chop(4);
        else
            return line;
    }
}

// Whether the text's last line, its line break included, ends with what
// is wanted.
bool endsWithLine(const QString &text, const QString &wanted)
{
    return text.endsWith(QLatin1Char('\n')) && trimmedEnd(QStringView(text).chopped(1)).endsWith(wanted);
}

} // namespace

ReplyCollector::ReplyCollector(const Ending &ending, QObject *parent)
    : QObject(parent), m_ending(ending), m_profileEcho(ending.echo), m_lineDone(!prompted())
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
            // Without a prompt, quiet is how a reply ends. An echo that
            // never came may yet come, late, with the answer: it would pass
            // for the next command's, which may be the same.
            finish(m_echoSeen ? End::Quiet : End::NoEcho, State::Idle);
            if (m_ending.echo && !m_echoSeen)
                m_outOfStep = true;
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
    m_bodyStart = 0;
    m_restated = -1;
    m_firstOwn = false;
    m_echoSign = false;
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
        // On the slower path the line must be quiet for a time-out.
        m_silence.setInterval(m_slow ? m_ending.timeoutMs : m_ending.settleMs);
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
        const int before = int(trimmedEnd(m_text).size()) - int(wanted().size());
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
        if (trimmedEnd(m_line) == sent || (m_promptEnd >= 0 && rest.startsWith(sent)))
            return true;
    }
    return false;
}

// A line that ends with what the host sent is its echo, never the banner.
bool ReplyCollector::hostSent() const
{
    const QStringView line = trimmedEnd(m_line);
    if (!m_token.isEmpty() && line.endsWith(m_token))
        return true;
    for (const QString &sent : m_sent) {
        if (!sent.isEmpty() && line.endsWith(sent))
            return true;
    }
    return false;
}

// A line before the reply's body: what comes before a pending sync's
// answer, or before the echo, is the adapter's own; the echo's line begins
// the body (without echo, the sync's answer does).
void ReplyCollector::headLineEnded()
{
    if (!endsWithLine(m_text, wanted())) {
        post(Event::Output, m_text);
        m_text.clear();
        return;
    }
    if (m_tokenPending) {
        // The sync's answer and prompt are the adapter's own.
        m_tokenPending = false;
        post(Event::Output, m_text);
        m_text.clear();
        if (!m_ending.echo)
            m_inBody = m_promptCounts = true;
        return;
    }
    const int echoAt = int(trimmedEnd(QStringView(m_text).chopped(1)).size() - m_echo.size());
    if (echoAt > 0)
        post(Event::Output, m_text.left(echoAt));
    m_text.remove(0, echoAt);
    m_echoSeen = m_inBody = m_promptCounts = true;
    m_bodyStart = int(m_text.size());
}

void ReplyCollector::lineEnded()
{
    // m_line is the line just ended, its line break not included.
    const bool whole = m_lineLength == m_line.size();
    const bool banner = !m_ending.banner.pattern().isEmpty() && whole && !hostSent()
                        && m_ending.banner.match(m_line).hasMatch();
    switch (m_state) {
    case State::Awaiting:
        if (m_inBody) {
            bodyLineEnded(whole, banner);
        } else {
            headLineEnded();
            if (banner)
                post(Event::Restarted, m_line);
        }
        m_textLineStart = int(m_text.size());
        break;
    case State::Syncing:
        if (m_tokenPending && whole && trimmedEnd(m_line).endsWith(m_token)) {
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

// A line of the reply's body has ended. The command restated is the
// adapter's answer as the reply's last line; right after the echo and
// followed by more, the echo twice; anywhere else followed by more, the
// start of a second reply, which is not this command's.
void ReplyCollector::bodyLineEnded(bool whole, bool banner)
{
    if (banner) {
        cutAt(m_textLineStart);
        post(Event::Restarted, m_line);
        return;
    }
    const bool restated = whole && !m_echo.isEmpty() && trimmedEnd(m_line) == m_echo;
    if (!m_ending.echo) {
        noticeEcho(restated);
        if (!m_ending.echo)
            return;
    }
    if (m_restated >= 0) {
        if (m_restated != m_bodyStart || restated) {
            cutAt(m_restated);
            return;
        }
        post(Event::EchoedTwice, m_echo);
        m_restated = -1;
        m_bodyStart = m_textLineStart;
    }
    if (restated)
        m_restated = m_textLineStart;
}

// Without echo: a reply whose first line is its command's own text, with
// more after it, is a sign of an echo; two such in a row, for two
// different commands, and the echo is taken as such.
void ReplyCollector::noticeEcho(bool restated)
{
    if (m_textLineStart == 0) {
        m_firstOwn = restated;
        return;
    }
    if (!m_firstOwn)
        return;
    m_firstOwn = false;
    m_echoSign = true;
    if (!m_lastOwn.isEmpty() && m_lastOwn != m_echo) {
        m_ending.echo = true;
        post(Event::EchoFound, m_echo);
        m_bodyStart = int(m_text.indexOf(QLatin1Char('\n'))) + 1;
    }
    m_lastOwn = m_echo;
}

// The reply ends where a line began: what follows is not this command's.
void ReplyCollector::cutAt(int at)
{
    const QString rest = m_text.mid(at);
    m_text.truncate(at);
    finish(End::OutOfStep, prompted() ? State::Draining : State::Idle);
    m_outOfStep = true;
    post(Event::Output, rest);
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
        // Without echo nothing tells the next reply from more of it:
        // only quiet ends it.
        if (m_ending.echo)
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
    m_slow = false;
    m_ending.echo = m_profileEcho;
    m_lastOwn.clear();
    reportCuts();
    flush();
}

void ReplyCollector::setSlow(bool slow)
{
    m_slow = slow;
    // The sync line is given up on: it holds nothing up any more.
    if (slow)
        m_tokenPending = false;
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
    if (!m_echoSign && !m_echo.isEmpty())
        m_lastOwn.clear();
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
        case Event::EchoedTwice:
            emit echoedTwice(event.text);
            break;
        case Event::EchoFound:
            emit echoFound(event.text);
            break;
        }
    }
    m_flushing = false;
}
