#include "windowscript.h"
#include "script.h"
#include "scriptline.h"

#include <QFileInfo>
#include <limits>
#include <utility>

namespace {

// A timer takes an int of milliseconds: a longer wait is several.
constexpr qint64 MaxTimerMs = std::numeric_limits<int>::max();

} // namespace

WindowScript::WindowScript(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WindowScript::timedOut);
}

WindowScript::~WindowScript() = default;

bool WindowScript::start(Adapter *adapter, const QString &fileName, QString *why)
{
    const QFileInfo file(fileName);
    if (isRunning()) {
        *why = tr("%1 is running; Stop ends it").arg(m_fileName);
        return false;
    }
    if (file.exists() && !file.isFile() && !file.isDir()) {
        *why = tr("the window runs a script from a regular file, and %1 is none: --script reads the others")
                   .arg(fileName);
        return false;
    }
    auto script = std::make_unique<Script>(fileName);
    if (script->open(why) != 0)
        return false;
    m_script = std::move(script);
    m_lines = m_script->lineCount();
    m_adapter = adapter;
    m_fileName = fileName;
    m_number = 0;
    m_incomplete = 0;
    m_stopping = false;
    connect(adapter, &Adapter::reply, this, &WindowScript::replied);
    connect(adapter, &Adapter::idle, this, &WindowScript::idled);
    connect(adapter, &Adapter::lineLost, this, &WindowScript::lost);
    emit progressed();
    waitForIdle(Phase::Starting);
    return true;
}

QString WindowScript::progress() const
{
    return tr("line %1 of %2").arg(m_number).arg(m_lines);
}

bool WindowScript::holds(const std::function<void()> &request)
{
    if (!isRunning())
        return false;
    m_held.append(request);
    return true;
}

void WindowScript::stop()
{
    if (!isRunning())
        return;
    m_stopping = true;
    if (m_phase == Phase::Starting || m_phase == Phase::Pausing)
        nextLine();
}

// Up to the next command or wait, or the end.
void WindowScript::nextLine()
{
    for (;;) {
        if (m_stopping)
            return finish(tr("%1 stopped at %2").arg(m_fileName, progress()));
        ScriptLine line{QString()};
        QString text, why;
        const Script::Next next = m_script->next(&line, &text, &m_number, &why);
        // A file that grew since it was checked runs as it was then.
        if (next == Script::Next::End || m_number > m_lines)
            return waitForIdle(Phase::Ending);
        if (next == Script::Next::Refused)
            return finish(why);
        if (line.command.isEmpty() || (line.wait && line.waitMs == 0))
            continue;
        emit progressed();
        if (line.wait) {
            m_phase = Phase::Pausing;
            m_waitEnd = QDeadlineTimer(line.waitMs, Qt::PreciseTimer);
            m_timer.start(int(qMin(line.waitMs, MaxTimerMs)));
            return;
        }
        m_phase = Phase::Answering;
        m_command = text;
        if (!m_adapter->send(line.command))
            return lost();
        m_timer.start(ScriptReplyWaitMs);
        return;
    }
}

// A reply the line's loss cut short is left to lost(), which the adapter's
// lineLost() brings once it has said all it has to say of the loss.
void WindowScript::replied(const QString &text, Adapter::Outcome outcome)
{
    if (!isRunning() || m_phase != Phase::Answering || outcome == Adapter::Outcome::Lost)
        return;
    m_timer.stop();
    if (outcome == Adapter::Outcome::Refused)
        return finish(m_script->refusal(m_number, text, m_command));
    if (outcome != Adapter::Outcome::Complete)
        ++m_incomplete;
    nextLine();
}

void WindowScript::idled()
{
    if (!isRunning() || (m_phase != Phase::Starting && m_phase != Phase::Ending))
        return;
    m_timer.stop();
    if (m_phase == Phase::Starting)
        nextLine();
    else
        finish(tr("%1 ran to its end").arg(m_fileName), true);
}

// Its reply, if one was awaited, comes no more.
void WindowScript::lost()
{
    if (!isRunning())
        return;
    if (m_phase == Phase::Answering)
        ++m_incomplete;
    finish(tr("%1 ended at %2: the line was lost").arg(m_fileName, progress()));
}

void WindowScript::timedOut()
{
    switch (m_phase) {
    case Phase::Pausing:
        if (!m_waitEnd.hasExpired()) {
            m_timer.start(int(qBound(qint64(1), m_waitEnd.remainingTime(), MaxTimerMs)));
            return;
        }
        return nextLine();
    case Phase::Answering:
        // No reply at all: the next command goes all the same.
        ++m_incomplete;
        return nextLine();
    case Phase::Starting:
    case Phase::Ending:
        // The adapter's queue is waited out no longer.
        return idled();
    }
}

void WindowScript::waitForIdle(Phase phase)
{
    m_phase = phase;
    if (m_adapter->busy() && m_adapter->isOpen())
        m_timer.start(ScriptReplyWaitMs);
    else
        idled();
}

void WindowScript::finish(const QString &how, bool toItsEnd)
{
    m_timer.stop();
    m_adapter->disconnect(this);
    m_script.reset();
    QString said = how;
    if (m_incomplete > 0)
        said += tr("; %1 command(s) got no complete reply").arg(m_incomplete);
    else if (toItsEnd)
        said += tr(", every reply whole");
    emit finished(said, toItsEnd && m_incomplete == 0);
    // What waited goes now, and what it asks for goes at once.
    for (const std::function<void()> &request : std::exchange(m_held, {}))
        request();
}
