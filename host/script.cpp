#include "script.h"
#include "adapter.h"
#include "scriptline.h"

#include <QFile>
#include <QTextStream>
#include <functional>

namespace {

// Longer than any reply takes to end, at its time-out or its bound.
constexpr int ReplyWaitMs = 60000;

// Runs line() on each line of the file, to its end or to the first line
// that returns an exit code other than 0; returns that code.
int forEachLine(const QString &fileName, const std::function<int(int, const QString &)> &line)
{
    QFile file(fileName);
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Text;
    const bool opened = fileName == QLatin1String("-") ? file.open(stdin, mode) : file.open(mode);
    if (!opened) {
        QTextStream(stderr) << "minihost: cannot read the script " << fileName << ": " << file.errorString()
                            << Qt::endl;
        return 2;
    }
    // Read to the end, not while atEnd() is false: a pipe or a terminal has
    // nothing buffered before its first read.
    QTextStream in(&file);
    QString text;
    for (int number = 1; in.readLineInto(&text); ++number) {
        if (const int code = line(number, text))
            return code;
    }
    return 0;
}

class ScriptRun
{
public:
    ScriptRun(Adapter &adapter, const QString &fileName, int reconnect)
        : m_adapter(adapter), m_fileName(fileName), m_triesLeft(reconnect)
    {
        QObject::connect(&adapter, &Adapter::reply, &adapter, [this](const QString &text, Adapter::Outcome outcome) {
            print(text);
            m_lastReply = text;
            m_outcome = outcome;
            ++m_replies;
        });
        QObject::connect(&adapter, &Adapter::output, &adapter, [this](const QString &text) { print(text); });
        QObject::connect(&adapter, &Adapter::problem, &adapter,
                         [](const QString &message) { QTextStream(stderr) << "minihost: " << message << Qt::endl; });
    }

    int run();

private:
    int line(int number, const QString &text);
    bool lineBack();
    void print(const QString &text)
    {
        if (text.isEmpty())
            return;
        m_out << text;
        m_out.flush();
        m_atLineStart = text.endsWith(QLatin1Char('\n'));
    }
    void complain(int number, const QString &why, const QString &text)
    {
        QTextStream(stderr) << "minihost: " << m_fileName << ", line " << number << ": " << why << ": "
                            << text.trimmed() << Qt::endl;
    }

    Adapter &m_adapter;
    const QString &m_fileName;
    int m_triesLeft;
    QTextStream m_out{stdout};
    bool m_atLineStart = true;
    int m_replies = 0;
    QString m_lastReply;
    Adapter::Outcome m_outcome = Adapter::Outcome::Complete;
    int m_incomplete = 0;
    int m_cutByLoss = 0;
};

// A lost line is opened again, a second apart, as often as asked.
bool ScriptRun::lineBack()
{
    QString error;
    while (!m_adapter.isOpen() && m_adapter.canReopen() && m_triesLeft-- > 0) {
        m_adapter.letTimePass(1000);
        if (m_adapter.reopen(&error))
            m_adapter.waitForIdle(ReplyWaitMs);
    }
    return m_adapter.isOpen();
}

int ScriptRun::line(int number, const QString &text)
{
    const ScriptLine read(text);
    if (!read.refusal.isEmpty()) {
        complain(number, read.refusal, text);
        return 2;
    }
    if (read.command.isEmpty())
        return 0;
    if (read.wait) {
        m_adapter.letTimePass(read.waitMs);
    } else if (m_adapter.isOpen() || lineBack()) {
        const int before = m_replies;
        if (m_adapter.send(read.command) && m_replies == before)
            m_adapter.waitForReply(ReplyWaitMs);
        if (m_replies > before && m_outcome == Adapter::Outcome::Refused) {
            // The adapter's answer, on the line above its prompt, says why.
            const QStringList lines = m_lastReply.split(QLatin1Char('\n'));
            complain(number, lines.size() > 2 ? lines.at(lines.size() - 2) : QStringLiteral("refused"), text);
            return 2;
        }
        if (m_replies > before && m_outcome == Adapter::Outcome::TimedOut)
            ++m_incomplete;
        // A reply the line's loss cut short is no more complete.
        if (m_replies > before && m_outcome == Adapter::Outcome::Lost) {
            ++m_incomplete;
            ++m_cutByLoss;
        }
    }
    if (!m_adapter.isOpen() && !lineBack()) {
        QTextStream(stderr) << "minihost: " << m_adapter.statusText() << ", at line " << number << " of "
                            << m_fileName << Qt::endl;
        return 1;
    }
    return 0;
}

int ScriptRun::run()
{
    m_adapter.setUpForI2c();
    m_adapter.waitForIdle(ReplyWaitMs);
    int code = forEachLine(m_fileName, [this](int number, const QString &text) { return line(number, text); });
    // What the adapter still had to say, then the console's last line ended.
    m_adapter.waitForIdle(ReplyWaitMs);
    if (!m_atLineStart)
        print(QStringLiteral("\n"));
    if (code == 0 && m_incomplete > 0) {
        QTextStream err(stderr);
        err << "minihost: " << m_incomplete << " command(s) of " << m_fileName << " got no complete reply";
        if (m_cutByLoss > 0)
            err << " (" << m_cutByLoss << " cut short by the line's loss)";
        err << Qt::endl;
        code = 1;
    }
    return code;
}

} // namespace

int runScript(Adapter &adapter, const QString &fileName, int reconnect)
{
    return ScriptRun(adapter, fileName, reconnect).run();
}
