// Fuzzes the host's side of a serial line through SerialAdapter, with the
// target as an adapter of its own at the far end of a pseudo-terminal: it
// echoes each command, answers with lines and its prompt, and writes output
// of its own before the echo, while the command waits for its reply, and
// after the prompt.
//
// Input: byte 0 says how many commands the host sends (1 to 4, bits 0 and
// 1), whether it queues them all at once or sends each when the adapter is
// idle (bit 2) and how the adapter ends its lines (bits 3 and 4: CR LF, LF,
// CR); then, for each command, a byte with how many lines of its own output
// come before the echo (bits 0 and 1), of reply (bits 2 to 4) and of its own
// after the prompt (bits 5 to 7), each line a length byte and its bytes.
//
// Aborts when a command gets other than one whole reply, exactly its echo,
// its lines and the prompt; or when the console's text, replies and output
// in the order handed on, is other than the replies with the adapter's own
// output held back after the reply while a command of the host's waited,
// under the mark on a line of its own, and handed on at once otherwise:
// nothing lost, moved or added.

#include "adapterprofile.h"
#include "serialadapter.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_lineadapter: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

const QByteArray Prompt = "mag> ";

// The input read front to back; past its end, zeros.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    quint8 byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // A line of text that is neither a prompt nor an echo: no '>' or '!'.
    QByteArray line()
    {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 .:-_[]";
        QByteArray text;
        for (int n = byte() % 64; n > 0; --n)
            text += alphabet[byte() % (sizeof alphabet - 1)];
        return text;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Answer
{
    QByteArray before;
    QByteArray lines;
    QByteArray after;
};

// The adapter's end of the line: the pseudo-terminal's master, kept for the
// whole run.
int master = -1;
QString slave;
AdapterProfile profile;

void writeAll(const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
        pollfd line{master, POLLOUT, 0};
        if (n > 0)
            done += n;
        else if (errno != EAGAIN || ::poll(&line, 1, 10000) <= 0)
            fail("the line takes no more bytes");
    }
}

// What came before this input is no part of it.
void drain()
{
    char buffer[4096];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        fail("no pseudo-terminal");
    slave = QString::fromLocal8Bit(::ptsname(master));
    // A terminal just made is no one's: a lock file of its name was left by
    // a run that ended without letting it go, a finding's say.
    QFile::remove(QStringLiteral("/var/lock/LCK..") + QString(slave).mid(5).replace(QLatin1Char('/'), QLatin1Char('_')));
    // A time-out no answer of the target's comes near: they all go out at
    // once, whatever the load.
    QTemporaryFile file;
    if (!file.open())
        fail("no profile file");
    file.write(R"({"lineEnding": "\r", "greeting": "", "echo": true, "prompt": "^mag> $",
                  "settleMs": 5, "timeoutMs": 10000, "limitMs": 20000})");
    file.close();
    QString error;
    if (!AdapterProfile::load(file.fileName(), &profile, &error))
        fail("the profile is refused", error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    const quint8 head = input.byte();
    const int commands = (head & 3) + 1;
    const bool queued = !(head & 4);
    const QByteArray endings[] = {"\r\n", "\n", "\r", "\r\n"};
    const QByteArray end = endings[(head >> 3) & 3];
    QList<Answer> answers;
    for (int i = 0; i < commands; ++i) {
        const quint8 counts = input.byte();
        Answer answer;
        for (int n = counts & 3; n > 0; --n)
            answer.before += "own " + input.line() + '\n';
        for (int n = (counts >> 2) & 7; n > 0; --n)
            answer.lines += input.line() + '\n';
        // What comes after the prompt begins on a line of its own.
        for (int n = counts >> 5; n > 0; --n)
            answer.after += "\nown " + input.line();
        answers << answer;
    }
    const auto onLine = [&end](QByteArray text) { return text.replace("\n", end); };
    const auto command = [](int i) { return QStringLiteral("c%1 !").arg(i); };

    drain();
    SerialAdapter adapter(slave, 115200, profile);
    QString error;
    if (!adapter.open(&error))
        fail("the line does not open", error);
    QStringList replies;
    QString console;
    QObject::connect(&adapter, &Adapter::reply, [&](const QString &text, Adapter::Outcome outcome) {
        if (outcome != Adapter::Outcome::Complete)
            fail("a reply not whole", text);
        replies << text;
        console += text;
    });
    QObject::connect(&adapter, &Adapter::output, [&](const QString &text) { console += text; });
    QObject::connect(&adapter, &Adapter::problem, [](const QString &message) { fail("a problem", message); });

    // The adapter: each command's answer in one write, as soon as it came.
    QByteArray received;
    int answered = 0;
    QSocketNotifier notifier(master, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            received.append(buffer, int(n));
        for (int at; (at = received.indexOf('\r')) >= 0; received.remove(0, at + 1)) {
            const QByteArray line = received.left(at);
            if (answered >= answers.size() || line != command(answered).toLatin1())
                fail("a command that was not sent, or out of its turn", QString::fromLatin1(line));
            const Answer &answer = answers.at(answered++);
            writeAll(onLine(answer.before + line + '\n' + answer.lines) + Prompt + onLine(answer.after));
        }
    });

    for (int i = 0; i < commands; ++i) {
        if (!adapter.send(command(i)))
            fail("a command refused");
        if (!queued && !adapter.waitForIdle(20000))
            fail("no reply within 20 s");
    }
    if (queued && !adapter.waitForIdle(20000))
        fail("no replies within 20 s");

    // Held back while a command of the host's waits its turn or its reply:
    // queued, everything up to the last prompt; one at a time, what came
    // before the echo.
    QString expected;
    QString held;
    for (int i = 0; i < commands; ++i) {
        const QString reply = command(i) + '\n' + QString::fromLatin1(answers.at(i).lines) + Prompt;
        if (replies.value(i) != reply)
            fail("a reply other than the command's echo, its lines and the prompt", replies.value(i));
        // What was held back since the console's last line came before the
        // echo on the adapter's line: the reply begins a line of its own.
        const bool heldOnLine = !answers.at(i).before.isEmpty() || (queued && i > 0 && !answers.at(i - 1).after.isEmpty());
        if (heldOnLine && !expected.isEmpty() && !expected.endsWith(QLatin1Char('\n')))
            expected += QLatin1Char('\n');
        expected += reply;
        held += QString::fromLatin1(answers.at(i).before);
        const bool last = i + 1 == commands;
        if (queued && !last) {
            held += QString::fromLatin1(answers.at(i).after);
            continue;
        }
        if (!held.isEmpty())
            expected += QLatin1Char('\n') + QLatin1String(HeldBackMark) + QLatin1Char('\n') + held;
        held.clear();
        expected += QString::fromLatin1(answers.at(i).after);
    }
    if (replies.size() != commands)
        fail("not one reply for each command");
    if (console != expected)
        fail("the console's text is not the replies with the output held back after them",
             QStringLiteral("got:\n%1\nexpected:\n%2").arg(console, expected));
    return 0;
}
