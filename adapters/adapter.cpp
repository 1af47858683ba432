/*
 * Sends console commands one at a time from a single queue and merges replies with the adapter's
 * own output into one console text. A queued line leaves through sendNext() and transmit();
 * answered() then takes it off the queue, and ready() lets the next one go. Replies to host
 * commands are emitted directly, while answers to the greeting and set-up go through ownOutput(),
 * which holds them as long as a host command is queued. Both paths share the flags for line start,
 * open cut and held output, which decide what line breaks and marks must come first.
 */
#include "adapter.h"
#include "eventwait.h"
#include "quoting.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

// Held-back output past this many characters loses its oldest lines: a
// flood is not kept whole while a reply is awaited.
constexpr int MaxHeld = 1 << 20;

} // namespace

Adapter::Adapter(const AdapterProfile &profile, QObject *parent) : QObject(parent), m_profile(profile)
{
    // For queued connections and signal spies.
    qRegisterMetaType<Adapter::Outcome>();
}

bool Adapter::send(const QString &command)
{
    if (!AdapterProfile::isOneLine(command)) {
        emit problem(QStringLiteral("a command with a line break or another control character was not sent"));
        return false;
    }
    return enqueue(command, Kind::Host);
}

bool Adapter::enqueue(const QString &line, Kind kind, const QString &request)
{
    // A set-up request turned away here is not lost: setUp() has already recorded it, and greet()
    // sends it later.
    if (!isOpen()) {
        emit problem(QStringLiteral("the line is closed: %1 was not sent").arg(Quoting::quoted(line)));
        return false;
    }
    m_queue.enqueue({line, kind, request});
    sendNext();
    emit statusChanged();
    return true;
}

void Adapter::sendNext()
{
    if (m_state != State::Free || m_queue.isEmpty() || !isOpen())
        return;
    // Set before anything is emitted or transmitted, so that a slot queueing another command finds
    // the adapter taken, and an answer given from within transmit() is accepted. The line stays at
    // the head until answered() takes it off.
    m_state = State::Answering;
    emit sent(m_queue.head().line);
    transmit(m_queue.head().line, m_queue.head().kind);
}

void Adapter::answered(const QString &text, Outcome outcome)
{
    // An answer with no command out, such as one arriving after dropQueue(), is ignored, so a
    // command gets at most one reply.
    if (m_state != State::Answering || m_queue.isEmpty())
        return;
    const Command command = m_queue.dequeue();
    m_state = State::Settling;
    // Null, not merely empty, stands for none: lastReplyCut() tests for it.
    m_lastComplete = command.kind == Kind::Host && outcome == Outcome::Complete ? command.line : QString();
    emit statusChanged();
    if (command.kind == Kind::Host) {
        if (!text.isEmpty()) {
            // The reply goes on the line its echo came on, unless what came
            // before it on that line is held back: then on a line of its own.
            QString start = takeCutMark();
            if (start.isEmpty() && !m_atLineStart && m_heldOnLine)
                start = QStringLiteral("\n");
            m_heldOnLine = false;
            if (!start.isEmpty())
                emit output(start);
            // A reply "12 3" that timed out leaves the console mid-line and the cut open, so the
            // next text starts with the cut mark. A complete reply normally ends mid-line too, at
            // its prompt, and needs no mark.
            m_atLineStart = text.endsWith(QLatin1Char('\n'));
            m_cutOpen = !m_atLineStart && outcome != Outcome::Complete && outcome != Outcome::Refused;
        }
        emit reply(text, outcome);
        // The answered command has left the queue by now. With a second host command still queued,
        // held output stays back until that one is answered too.
        if (!hostWaiting())
            releaseHeld();
        return;
    }
    // An empty greeting's echo is an empty line: answered with the prompt
    // alone, the console starts at the prompt.
    QString shown = text;
    // The last line break being at 0 means it is the only one: "\n> " becomes "> ", while
    // "\nHello\n> " is kept whole.
    if (command.kind == Kind::Greeting && command.line.isEmpty() && shown.lastIndexOf(QLatin1Char('\n')) == 0)
        shown.remove(0, 1);
    if (command.kind == Kind::SetUp && outcome == Outcome::Refused)
        emit problem(QStringLiteral("the adapter refused %1").arg(Quoting::quoted(command.line)));
    ownOutput(shown);
}

void Adapter::ready()
{
    // A repeated call while free does nothing, so idle() is not emitted twice for one end of work.
    if (m_state == State::Free)
        return;
    m_state = State::Free;
    if (m_queue.isEmpty()) {
        emit statusChanged();
        emit idle();
    } else {
        sendNext();
    }
}

// Counts the command being answered as well, since it stays in the queue until answered().
bool Adapter::hostWaiting() const
{
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [](const Command &command) { return command.kind == Kind::Host; });
}

void Adapter::ownOutput(const QString &text)
{
    if (text.isEmpty())
        return;
    if (!hostWaiting()) {
        handOn(text);
        return;
    }
    m_held += text;
    m_heldOnLine = true;
    if (m_held.size() > MaxHeld) {
        // With 10 characters too many, the search starts at index 10. A line break at 14 drops 15
        // characters, so what is kept begins with a whole line; with no line break, exactly 10 go.
        int cut = m_held.indexOf(QLatin1Char('\n'), m_held.size() - MaxHeld);
        cut = cut < 0 ? m_held.size() - MaxHeld : cut + 1;
        m_heldDropped += cut;
        m_held.remove(0, cut);
    }
}

void Adapter::releaseHeld()
{
    // Told before the check for held text, because trimming may have left nothing: a flood whose
    // only late line break is its last character is dropped entirely.
    if (m_heldDropped > 0)
        emit problem(QStringLiteral("%1 characters of the adapter's output that came while a reply was "
                                    "awaited were dropped")
                         .arg(m_heldDropped));
    m_heldDropped = 0;
    if (m_held.isEmpty())
        return;
    // Copied and cleared before output is emitted, so that a slot leading back here does not
    // release the same text twice.
    const QString held = m_held;
    m_held.clear();
    showMark(HeldBackMark, held);
}

void Adapter::showMark(const QString &mark, const QString &after)
{
    // The cut mark ends with a line break and so already brings the console to a line's beginning.
    // Taking it here also keeps handOn() from putting it after the new mark.
    const QString cut = takeCutMark();
    const QString start = cut.isEmpty() && !m_atLineStart ? QStringLiteral("\n") : cut;
    handOn(start + mark + QLatin1Char('\n') + after);
}

QString Adapter::takeCutMark()
{
    if (!m_cutOpen)
        return QString();
    m_cutOpen = false;
    return QLatin1Char('\n') + QLatin1String(CutShortMark) + QLatin1Char('\n');
}

void Adapter::handOn(const QString &text)
{
    const QString shown = takeCutMark() + text;
    m_atLineStart = shown.endsWith(QLatin1Char('\n'));
    m_heldOnLine = false;
    emit output(shown);
}

bool Adapter::waitForIdle(int ms)
{
    // When already idle there is no wait, as idle() would not come again. The result is read from
    // the state, not from which signal ended the wait.
    if (busy() && isOpen())
        EventWait(ms).until(this, &Adapter::idle).until(this, &Adapter::lineLost).exec();
    return !busy() && isOpen();
}

void Adapter::waitForReply(int ms)
{
    EventWait(ms).until(this, &Adapter::reply).until(this, &Adapter::lineLost).exec();
}

void Adapter::greet()
{
    // A greeting of "\r" is not empty, so it goes out as an empty line; only an empty greeting
    // sends nothing.
    if (!m_profile.greeting.isEmpty())
        enqueue(AdapterProfile::greetingLine(m_profile.greeting), Kind::Greeting);
    for (const SetUp &request : std::as_const(m_setUp))
        enqueue(m_profile.command(request.request, request.value), Kind::SetUp, request.request);
}

void Adapter::dropQueue()
{
    // A command already out is not among those waiting: three queued with the first out count as
    // 2.
    const int front = m_state == State::Answering ? 1 : 0;
    const qsizetype waiting = m_queue.size() - front;
    const int host = int(std::count_if(m_queue.begin() + qMin<qsizetype>(front, m_queue.size()), m_queue.end(),
                                       [](const Command &command) { return command.kind == Kind::Host; }));
    if (waiting > 0)
        emit problem(QStringLiteral("%1 command(s) waiting their turn were not sent").arg(waiting));
    // Emptied before the held output is released, so that output arriving from now on is handed on
    // at once.
    m_queue.clear();
    m_state = State::Free;
    m_lastComplete.clear();
    releaseHeld();
    emit statusChanged();
    if (host > 0)
        emit dropped(host);
}

// Of the host's commands only: an opening line or a set-up request is
// answered with whatever the adapter had to say.
void Adapter::lastReplyCut()
{
    if (m_lastComplete.isNull())
        return;
    emit problem(QStringLiteral("the reply to %1 was not whole: after its prompt came more lines and another prompt")
                     .arg(Quoting::quoted(m_lastComplete)));
    // Cleared so that a further call reports nothing for the same reply.
    m_lastComplete.clear();
    emit replyCut();
}

qint64 Adapter::clockUs() const
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs() / 1000;
}

bool Adapter::reopen(QString *error)
{
    *error = QStringLiteral("this adapter has no line to open again");
    return false;
}

QString Adapter::statusText() const
{
    // Empty parts are taken out so that an adapter without line text shows no stray separator.
    QStringList parts{lineText(), stateText()};
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" | "));
}

QString Adapter::stateText() const
{
    QStringList parts{describe()};
    if (!m_queue.isEmpty())
        parts << QStringLiteral("Waiting: %1").arg(m_queue.size());
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" | "));
}

void Adapter::markChosen(bool atLineStart)
{
    const QString mark = chosenMark();
    if (mark.isEmpty())
        return;
    // The console's text so far may have come from another adapter, so the caller's word replaces
    // this object's own record.
    m_atLineStart = atLineStart;
    showMark(mark);
}

// A request has gone out unless a command for it still waits its turn; the
// front one, while answered, is out.
QStringList Adapter::setUpSent() const
{
    const auto waiting = m_queue.begin() + (m_state == State::Answering ? 1 : 0);
    QStringList sent;
    for (const SetUp &request : m_setUp) {
        // An older command for the same request may have been answered, but while a newer one
        // waits the recorded value is not yet out, and the request is left out.
        if (std::none_of(waiting, m_queue.end(), [&request](const Command &command) {
                return command.kind == Kind::SetUp && command.request == request.request;
            }))
            sent << request.request + QLatin1Char(' ') + request.value;
    }
    return sent;
}

void Adapter::setUpAgain()
{
    // The command being answered stays at the front; set-up still waiting
    // goes out in its new place.
    const int front = m_state == State::Answering && !m_queue.isEmpty() ? 1 : 0;
    QQueue<Command> queue;
    for (int i = 0; i < front; ++i)
        queue.enqueue(m_queue.at(i));
    for (const SetUp &request : std::as_const(m_setUp))
        queue.enqueue({m_profile.command(request.request, request.value), Kind::SetUp, request.request});
    for (int i = front; i < m_queue.size(); ++i) {
        // Old set-up commands are skipped because fresh ones were queued above. With H1 out, then
        // a mode command and H2 waiting, the queue becomes H1, the recorded set-up, H2.
        if (m_queue.at(i).kind != Kind::SetUp)
            queue.enqueue(m_queue.at(i));
    }
    m_queue = queue;
    sendNext();
    emit statusChanged();
}

void Adapter::repeatSetUp(const Adapter &other)
{
    // Goes through setUp() so that the commands come from this adapter's own profile, which may
    // word them differently.
    for (const SetUp &request : other.m_setUp)
        setUp(request.request, request.value);
}

void Adapter::setUpForI2c()
{
    setFormat(0);
    setMode(4);
    setSupply(true);
    setPullup(true);
}

void Adapter::setUp(const QString &request, const QString &value)
{
    const QString command = m_profile.command(request, value);
    // Returns before recording, so a request the profile cannot carry out is not tried again on
    // reopening.
    if (command.isEmpty()) {
        emit problem(QStringLiteral("the adapter profile has no command for %1 %2").arg(request, value));
        return;
    }
    // The newest request for each, in the order first asked, sent again
    // when the line is opened again.
    auto at = std::find_if(m_setUp.begin(), m_setUp.end(),
                           [&request](const SetUp &asked) { return asked.request == request; });
    // Asking for format 0, mode 4, then format 1 leaves format 1 and mode 4, in that order.
    if (at == m_setUp.end())
        m_setUp.append({request, value});
    else
        at->value = value;
    enqueue(command, Kind::SetUp, request);
}

void Adapter::setFormat(int format)
{
    // The number's text is the key looked up in the profile: 0 finds the command under "0".
    setUp(QStringLiteral("format"), QString::number(format));
}

void Adapter::setMode(int mode)
{
    setUp(QStringLiteral("mode"), QString::number(mode));
}

void Adapter::setSupply(bool on)
{
    setUp(QStringLiteral("supply"), on ? QStringLiteral("on") : QStringLiteral("off"));
}

void Adapter::setPullup(bool on)
{
    setUp(QStringLiteral("pullup"), on ? QStringLiteral("on") : QStringLiteral("off"));
}
