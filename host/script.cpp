#include "script.h"
#include "adapter.h"
#include "devicewatcher.h"
#include "eventwait.h"
#include "linedecoder.h"
#include "quoting.h"
#include "scriptline.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ReplyWaitMs = ScriptReplyWaitMs;
// How long each try to open a lost line again waits for the device.
constexpr int ReconnectTryMs = 10000;
// Read at a time: a pipe gives what it has, a file this much.
constexpr int ChunkBytes = 65536;

void say(const QString &message)
{
    QTextStream(stderr) << "minihost: " << message << Qt::endl;
}

// After a call that set errno.
QString cannotRead(const QString &fileName)
{
    return QStringLiteral("cannot read the script %1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
}

// A script that cannot run exits 2, its reason said or handed over.
int refuse(const QString &reason, QString *why)
{
    if (why)
        *why = reason;
    else
        say(reason);
    return 2;
}

} // namespace

// A script's lines, read with a bound: of a line longer than an adapter's,
// no more than that is ever read, so an endless file costs no more memory
// than a short one.
class ScriptReader
{
public:
    enum class Status { Line, TooLong, End, Failed };

    ~ScriptReader()
    {
        if (m_fd > STDIN_FILENO)
            ::close(m_fd);
    }

    bool open(const QString &fileName)
    {
        m_fd = fileName == QLatin1String("-") ? STDIN_FILENO
                                               : ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        if (m_fd < 0 || ::fstat(m_fd, &status) != 0)
            return false;
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return false;
        }
        m_regular = S_ISREG(status.st_mode);
        // Standard input may be a file already partly read.
        m_start = m_regular ? ::lseek(m_fd, 0, SEEK_CUR) : 0;
        return m_start >= 0;
    }
    // A regular file can be read once to check it and again to run it.
    bool isRegular() const { return m_regular; }
    bool rewind()
    {
        m_buffer.clear();
        m_from = 0;
        m_atEnd = false;
        m_number = 0;
        return ::lseek(m_fd, m_start, SEEK_SET) == m_start;
    }
    int number() const { return m_number; }

    // The next line, without its line end; to the end, not while data is
    // buffered: a pipe or a terminal has nothing before its first read.
    Status next(QByteArray *line)
    {
        for (;;) {
            const int end = m_buffer.indexOf('\n', m_from);
            const int length = (end < 0 ? m_buffer.size() : end) - m_from;
            // Room for the CR of a CR LF.
            const bool tooLong = length > LineDecoder::MaxLine + 1;
            if (end < 0 && !m_atEnd && !tooLong) {
                if (!readMore())
                    return Status::Failed;
                continue;
            }
            if (end < 0 && length == 0)
                return Status::End;
            ++m_number;
            *line = m_buffer.mid(m_from, qMin(length, LineDecoder::MaxLine + 1));
            if (!tooLong && line->endsWith('\r'))
                line->chop(1);
            if (line->size() > LineDecoder::MaxLine)
                return Status::TooLong;
            m_from = qMin(m_from + length + 1, m_buffer.size());
            return Status::Line;
        }
    }

private:
    bool readMore()
    {
        m_buffer.remove(0, m_from);
        m_from = 0;
        char chunk[ChunkBytes];
        ssize_t n;
        do
            n = ::read(m_fd, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            m_buffer.append(chunk, int(n));
        m_atEnd = n == 0;
        return n >= 0;
    }

    int m_fd = -1;
    bool m_regular = false;
    off_t m_start = 0;
    QByteArray m_buffer;
    int m_from = 0;
    bool m_atEnd = false;
    int m_number = 0;
};

namespace {

// A line's bytes as text, NUL bytes included.
QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// What is wrong with a script line as read, if anything: the line itself
// taken apart in *read.
QString fault(ScriptReader::Status status, const QByteArray &bytes, ScriptLine *read)
{
    if (status == ScriptReader::Status::TooLong)
        return QStringLiteral("longer than an adapter's line of %1 characters").arg(LineDecoder::MaxLine);
    *read = ScriptLine(text(bytes));
    if (!AdapterProfile::isOneLine(read->command))
        return QStringLiteral("a control character, which would not go out as one console line");
    return read->refusal;
}

class ScriptRun
{
public:
    ScriptRun(Adapter &adapter, const QString &fileName, int reconnect)
        : m_adapter(adapter), m_fileName(fileName), m_triesLeft(reconnect)
    {
        QObject::connect(&adapter, &Adapter::reply, &m_connections, [this](const QString &text, Adapter::Outcome outcome) {
            print(text);
            m_lastReply = text;
            m_outcome = outcome;
            ++m_replies;
            if (outcome == Adapter::Outcome::Complete)
                ++m_whole;
            else if (outcome == Adapter::Outcome::Lost)
                ++m_cutByLoss;
            else if (outcome == Adapter::Outcome::TimedOut)
                ++m_timedOut;
        });
        QObject::connect(&adapter, &Adapter::dropped, &m_connections, [this](int commands) { m_dropped += commands; });
        QObject::connect(&adapter, &Adapter::replyCut, &m_connections, [this] {
            --m_whole;
            ++m_restAfterPrompt;
        });
        QObject::connect(&adapter, &Adapter::output, &m_connections, [this](const QString &text) { print(text); });
        QObject::connect(&adapter, &Adapter::problem, &m_connections, &say);
    }

    int run(ScriptReader &reader);

private:
    int line(int number, const ScriptLine &read, const QString &text);
    bool lineBack();
    QString why() const;
    void print(const QString &text)
    {
        if (text.isEmpty())
            return;
        m_out << text;
        m_out.flush();
        m_atLineStart = text.endsWith(QLatin1Char('\n'));
    }

    Adapter &m_adapter;
    const QString &m_fileName;
    int m_triesLeft;
    QTextStream m_out{stdout};
    bool m_atLineStart = true;
    int m_replies = 0;
    QString m_lastReply;
    Adapter::Outcome m_outcome = Adapter::Outcome::Complete;
    // The script's commands sent, and those whose reply was whole; the
    // others, by why they were not.
    int m_sent = 0;
    int m_whole = 0;
    int m_timedOut = 0;
    int m_cutByLoss = 0;
    int m_dropped = 0;
    int m_restAfterPrompt = 0;
    // The run's connections to the adapter end with the run: the adapter
    // may outlive it and run another script.
    QObject m_connections;
};

QString complaint(const QString &fileName, int number, const QString &why, const QString &text,
                  qsizetype readBound = 0)
{
    return QStringLiteral("%1, line %2: %3: %4").arg(fileName).arg(number).arg(why, Quoting::quoted(text, readBound));
}

// The adapter's answer, on the line above its prompt, says why.
QString adapterRefusal(const QString &fileName, int number, const QString &reply, const QString &text)
{
    const QStringList lines = reply.split(QLatin1Char('\n'));
    return complaint(fileName, number, lines.size() > 2 ? lines.at(lines.size() - 2) : QStringLiteral("refused"),
                     text);
}

// The next line, taken apart in *read, and its text; or why it cannot be
// taken.
Script::Next readLine(ScriptReader &reader, const QString &fileName, ScriptLine *read, QString *line, QString *why)
{
    QByteArray bytes;
    const ScriptReader::Status status = reader.next(&bytes);
    if (status == ScriptReader::Status::End)
        return Script::Next::End;
    if (status == ScriptReader::Status::Failed) {
        *why = cannotRead(fileName);
        return Script::Next::Refused;
    }
    *line = text(bytes);
    const QString wrong = fault(status, bytes, read);
    if (wrong.isEmpty())
        return Script::Next::Line;
    *why = complaint(fileName, reader.number(), wrong, *line,
                     status == ScriptReader::Status::TooLong ? LineDecoder::MaxLine : 0);
    return Script::Next::Refused;
}

// Reads the script to its end, or to the first line that cannot be taken
// (2, its reason said or in *why); on each line that can, runs line() unless
// it is null, and stops at the first that returns an exit code other than 0.
int forEachLine(ScriptReader &reader, const QString &fileName,
                const std::function<int(int, const ScriptLine &, const QString &)> &line, QString *why = nullptr)
{
    for (;;) {
        ScriptLine read(QString{});
        QString text, reason;
        const Script::Next next = readLine(reader, fileName, &read, &text, &reason);
        if (next == Script::Next::End)
            return 0;
        if (next == Script::Next::Refused)
            return refuse(reason, why);
        if (line) {
            if (const int code = line(reader.number(), read, text))
                return code;
        }
    }
}

// A lost line is opened again as often as asked, each try once the device
// is there, or has changed where it would not open, waiting a while for
// it; as often as it goes for AutoReconnect, waiting as long as it takes.
bool ScriptRun::lineBack()
{
    if (m_adapter.isOpen() || !m_adapter.canReopen() || m_triesLeft == 0)
        return m_adapter.isOpen();
    DeviceWatcher watcher;
    QString error;
    if (!watcher.watch(m_adapter.device(), &error)) {
        say(error);
        return false;
    }
    const int waitMs = m_triesLeft == AutoReconnect ? std::numeric_limits<int>::max() : ReconnectTryMs;
    while (!m_adapter.isOpen() && (m_triesLeft == AutoReconnect || m_triesLeft-- > 0)) {
        EventWait(waitMs).until(&watcher, &DeviceWatcher::appeared).exec();
        if (m_adapter.reopen(&error))
            m_adapter.waitForIdle(ReplyWaitMs);
        else
            say(error);
    }
    return m_adapter.isOpen();
}

int ScriptRun::line(int number, const ScriptLine &read, const QString &text)
{
    if (read.command.isEmpty())
        return 0;
    if (read.wait) {
        m_adapter.letTimePass(read.waitMs);
    } else if (m_adapter.isOpen() || lineBack()) {
        const int before = m_replies;
        const bool sent = m_adapter.send(read.command);
        m_sent += sent ? 1 : 0;
        if (sent && m_replies == before)
            m_adapter.waitForReply(ReplyWaitMs);
        if (m_replies > before && m_outcome == Adapter::Outcome::Refused) {
            say(adapterRefusal(m_fileName, number, m_lastReply, text));
            return 2;
        }
    }
    if (!m_adapter.isOpen() && !lineBack()) {
        say(QStringLiteral("%1, at line %2 of %3").arg(m_adapter.statusText()).arg(number).arg(m_fileName));
        return 1;
    }
    return 0;
}

int ScriptRun::run(ScriptReader &reader)
{
    m_adapter.setUpForI2c();
    m_adapter.waitForIdle(ReplyWaitMs);
    int code = forEachLine(reader, m_fileName, [this](int number, const ScriptLine &read, const QString &text) {
        return line(number, read, text);
    });
    // What the adapter still had to say, then the console's last line ended.
    m_adapter.waitForIdle(ReplyWaitMs);
    if (!m_atLineStart)
        print(QStringLiteral("\n"));
    if (code == 0 && m_whole < m_sent) {
        say(QStringLiteral("%1 command(s) of %2 got no complete reply%3").arg(m_sent - m_whole).arg(m_fileName, why()));
        code = 1;
    }
    return code;
}

// Each way a command of the script can have gone without a whole reply,
// those that happened, counted.
QString ScriptRun::why() const
{
    const std::pair<int, const char *> ways[] = {
        {m_timedOut, "timed out, cut at a bound or with the adapter out of step"},
        {m_cutByLoss, "cut short by the line's loss"},
        {m_dropped, "not sent: waiting their turn when the line was lost"},
        {m_restAfterPrompt, "cut at a prompt that more of the reply followed"},
    };
    QStringList said;
    for (const auto &[count, way] : ways) {
        if (count > 0)
            said << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(way));
    }
    return said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said.join(QStringLiteral("; ")));
}

} // namespace

Script::Script(const QString &fileName) : m_fileName(fileName), m_reader(std::make_unique<ScriptReader>()) {}

Script::~Script() = default;

int Script::open(QString *why)
{
    if (!m_reader->open(m_fileName))
        return refuse(cannotRead(m_fileName), why);
    if (!m_reader->isRegular())
        return 0;
    if (const int code = forEachLine(*m_reader, m_fileName, nullptr, why))
        return code;
    m_lines = m_reader->number();
    return m_reader->rewind() ? 0 : refuse(cannotRead(m_fileName), why);
}

Script::Next Script::next(ScriptLine *line, QString *text, int *number, QString *why)
{
    const Next next = readLine(*m_reader, m_fileName, line, text, why);
    *number = m_reader->number();
    return next;
}

QString Script::refusal(int number, const QString &reply, const QString &text) const
{
    return adapterRefusal(m_fileName, number, reply, text);
}

int Script::run(Adapter &adapter, int reconnect)
{
    return ScriptRun(adapter, m_fileName, reconnect).run(*m_reader);
}

int runScript(Adapter &adapter, const QString &fileName, int reconnect)
{
    Script script(fileName);
    if (const int code = script.open())
        return code;
    return script.run(adapter, reconnect);
}
