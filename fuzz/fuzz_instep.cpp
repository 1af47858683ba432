// Fuzzes whether the serial line keeps the host in step with an adapter,
// against a model adapter at the far end of a pseudo-terminal, through
// SerialAdapter as minihost drives it: one command at a time, each sent
// once the last has its reply, as a script does.
//
// The model: it echoes or not; ends each answer with its prompt, or has
// none (a quietMs profile; it then echoes, or nothing could tell one reply
// from the next); may restate the command on the answer's last line; and
// answers a sync line with an error, with its echo alone, with output, or
// passes it over. It answers each line a few milliseconds after the last,
// and every answer names the line it answers ("data J I", J the host line's
// number on the line).
//
// Input: byte 0: echo (bit 0), no prompt (bit 1), restating (bit 2), the
// sync's answer (bits 3 and 4), the fault (bits 5 to 7: none, late, cut,
// repeated, a restart, the line lost, a flood, an extra prompt); byte 1:
// how many commands (4 to 11, bits 0 to 2), which of them the fault
// strikes (bits 3 to 5), how many time-outs late (1 to 3, bits 6 and 7;
// a flood is so many bounds longer);
// byte 2: the model's gap between answers (bits 0 and 1: 0, 1, 3, 10 ms);
// then a byte a command: which command (bits 0 and 1), how many data lines
// (1 to 4, bits 2 and 3).
//
// Aborts when a reply holds another command's answer; when anything is
// said before the fault, or ever when there is none (an extra prompt is no
// fault: its healthy twin); when a reply before the fault, or from the
// second command sent after the model behaves again, is other than its
// command's whole answer.

#include "adapterprofile.h"
#include "serialadapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_instep: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

// The host's time-out; every wait of the model's is a fraction or a
// multiple of it, half a time-out from each moment the host acts on it.
constexpr int TimeoutMs = 40;
constexpr int SettleMs = 5;
constexpr qint64 LimitBytes = 1024;
const QByteArray Prompt = "mag> ";
const QByteArray Banner = "MagBus v2.1 ready";

enum class Fault { None, Late, Cut, Repeated, Restart, Lost, Flood, ExtraPrompt };
enum class SyncAnswer { Error, EchoOnly, PassedOver, Output };

// The input read front to back; past its end, zeros.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    quint8 byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The line: a pseudo-terminal whose far end the host opens by a link that
// stays when the line is lost and another takes its place.
class Line
{
public:
    Line()
    {
        m_link = QDir::temp().filePath(QStringLiteral("fuzz_instep-%1").arg(::getpid()));
        renew();
    }
    ~Line()
    {
        ::close(m_master);
        ::close(m_watch);
        QFile::remove(m_link);
    }
    int master() const { return m_master; }
    QString link() const { return m_link; }
    // Hangs up, and plugs in another.
    void renew()
    {
        if (m_master >= 0) {
            ::close(m_master);
            ::close(m_watch);
        }
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            fail("no pseudo-terminal");
        const QByteArray slave = ::ptsname(m_master);
        // A terminal just made is no one's: a lock file of its name was left
        // by a run that ended without letting it go, a finding's say.
        QFile::remove(QStringLiteral("/var/lock/LCK..")
                      + QString::fromLocal8Bit(slave.mid(5)).replace(QLatin1Char('/'), QLatin1Char('_')));
        // Kept open, so that the line does not hang up between inputs, and
        // to see when written bytes have reached the host's end.
        m_watch = ::open(slave.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QFile::remove(m_link);
        if (m_watch < 0 || !QFile::link(QString::fromLocal8Bit(slave), m_link))
            fail("no link to the pseudo-terminal");
    }
    // Written, and through the pseudo-terminal's buffers: a host's timer
    // that fires next finds them in its port.
    void write(const QByteArray &bytes)
    {
        int queued = 0;
        ::ioctl(m_watch, FIONREAD, &queued);
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            pollfd out{m_master, POLLOUT, 0};
            if (n > 0)
                done += n;
            else if (errno != EAGAIN || ::poll(&out, 1, 10000) <= 0)
                fail("the line takes no more bytes");
        }
        // The host's end holds at most 4 KiB unread; it runs on this
        // thread, so it reads nothing meanwhile.
        const int wanted = int(qMin<qsizetype>(queued + bytes.size(), 4000));
        QElapsedTimer waited;
        waited.start();
        for (int now = queued; now < wanted && waited.elapsed() < 200;) {
            pollfd in{m_watch, POLLIN, 1};
            ::poll(&in, 1, 1);
            ::ioctl(m_watch, FIONREAD, &now);
        }
    }
    // What came before this input is no part of it.
    void drain()
    {
        char buffer[4096];
        while (::read(m_master, buffer, sizeof buffer) > 0) {
        }
    }

private:
    QString m_link;
    int m_master = -1;
    int m_watch = -1;
};

Line *line = nullptr;

// The adapter at the line's far end.
class Model : public QObject
{
public:
    bool echo = true;
    bool prompted = true;
    bool restate = false;
    SyncAnswer sync = SyncAnswer::Error;
    Fault fault = Fault::None;
    // The host line the fault strikes, counted from 0; time-outs late.
    int faultAt = 0;
    int late = 1;
    int gapMs = 0;
    int dataLines[16] = {};

    // Each host line's whole answer as the host shows it, by its number.
    QList<QString> answers;
    // When the model behaves again after the fault; -1 until then.
    qint64 healthySince = -1;
    QElapsedTimer clock;
    // The line was lost: the host must open it again.
    bool lost = false;

    Model()
    {
        clock.start();
        m_writer.setSingleShot(true);
        m_writer.setTimerType(Qt::PreciseTimer);
        connect(&m_writer, &QTimer::timeout, this, &Model::writeDue);
        listen();
    }

    void listen()
    {
        m_notifier.reset(new QSocketNotifier(line->master(), QSocketNotifier::Read));
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(line->master(), buffer, sizeof buffer)) > 0;)
                m_in.append(buffer, int(n));
            for (int end; (end = m_in.indexOf('\r')) >= 0; m_in.remove(0, end + 1))
                take(m_in.left(end));
        });
    }

private:
    QByteArray end(const QByteArray &text) const { return text + "\r\n"; }
    QByteArray prompt() const { return prompted ? Prompt : QByteArray(); }

    void take(const QByteArray &text)
    {
        const QByteArray echoed = echo ? end(text) : QByteArray();
        if (text.startsWith("sync ")) {
            switch (sync) {
            case SyncAnswer::Error:
                say(echoed + end("Syntax error at column 1") + prompt());
                break;
            case SyncAnswer::EchoOnly:
                say(echoed + prompt());
                break;
            case SyncAnswer::PassedOver:
                break;
            case SyncAnswer::Output:
                say(echoed + end("status: idle") + prompt());
                break;
            }
            return;
        }
        const int number = int(answers.size());
        QByteArray body;
        for (int i = 0; i < dataLines[number % 16]; ++i)
            body += end("data " + QByteArray::number(number) + ' ' + QByteArray::number(i));
        if (restate)
            body += end(text);
        const QByteArray answer = echoed + body + prompt();
        answers << QString::fromLatin1(answer).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (number != faultAt || fault == Fault::None) {
            say(answer);
            return;
        }
        const QByteArray cut = answer.left(int(echoed.size() + body.size() / 2));
        switch (fault) {
        case Fault::None:
            break;
        case Fault::Late:
            // Busy: what comes meanwhile waits its turn behind it.
            say(answer, late * TimeoutMs + TimeoutMs / 2);
            break;
        case Fault::Cut:
            say(cut);
            break;
        case Fault::Repeated:
            say(answer + answer);
            break;
        case Fault::Restart:
            say(answer + "\r\n" + end(Banner) + prompt());
            break;
        case Fault::Lost:
            say(cut);
            QTimer::singleShot(int(m_due - clock.elapsed()) + TimeoutMs / 4, this, [this] {
                m_outbox.clear();
                m_notifier.reset();
                line->renew();
                m_in.clear();
                listen();
                lost = true;
            });
            return;
        case Fault::Flood:
            // Two and a half bounds' worth and a bound for each time-out
            // late, 256 bytes every 2 ms, then the answer.
            for (int i = 0; i < ((2 + late) * LimitBytes + LimitBytes / 2) / 256; ++i)
                say(QByteArray(62, 'x').append("\r\n").repeated(4), 2);
            say(answer);
            break;
        case Fault::ExtraPrompt:
            say(answer + "\r\n" + prompt());
            break;
        }
        m_faultSaid = true;
    }

    // Written so long after what went before it, and after the model's gap.
    void say(const QByteArray &bytes, int afterMs = 0)
    {
        m_due = qMax(m_due, clock.elapsed()) + gapMs + afterMs;
        m_outbox.append({m_due, bytes});
        if (m_outbox.size() == 1)
            m_writer.start(int(qMax<qint64>(0, m_due - clock.elapsed())));
    }

    void writeDue()
    {
        while (!m_outbox.isEmpty() && m_outbox.first().first <= clock.elapsed())
            line->write(m_outbox.takeFirst().second);
        if (!m_outbox.isEmpty()) {
            m_writer.start(int(qMax<qint64>(0, m_outbox.first().first - clock.elapsed())));
            return;
        }
        // All the fault brought is out.
        if (m_faultSaid && healthySince < 0)
            healthySince = clock.elapsed();
    }

    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_in;
    qint64 m_due = 0;
    QList<QPair<qint64, QByteArray>> m_outbox;
    QTimer m_writer;
    bool m_faultSaid = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    line = new Line;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    const quint8 kinds = input.byte();
    const quint8 counts = input.byte();
    const quint8 pace = input.byte();
    Model model;
    model.prompted = !(kinds & 2);
    // Without echo or prompt, nothing tells a late answer from the next.
    model.echo = (kinds & 1) || !model.prompted;
    model.restate = kinds & 4;
    model.sync = SyncAnswer((kinds >> 3) & 3);
    model.fault = Fault(kinds >> 5);
    if (model.fault == Fault::ExtraPrompt && !model.prompted)
        model.fault = Fault::None;
    // Without echo, an answer that waited behind a flood past the bounds
    // comes while the next command's reply is awaited, and nothing tells
    // the two apart: the model floods with its echo on.
    if (model.fault == Fault::Flood)
        model.echo = true;
    const int commands = 4 + (counts & 7);
    model.faultAt = ((counts >> 3) & 7) % (commands - 2);
    model.late = 1 + (counts >> 6) % 3;
    model.gapMs = QList<int>{0, 1, 3, 10}.at(pace & 3);
    const QStringList texts{"read", "read", "test", "power on"};
    QStringList sent;
    for (int i = 0; i < commands; ++i) {
        const quint8 command = input.byte();
        sent << texts.at(command & 3);
        model.dataLines[i] = 1 + ((command >> 2) & 3);
    }

    AdapterProfile profile;
    profile.lineEnding = QStringLiteral("\r");
    profile.ending.echo = model.echo;
    if (model.prompted)
        profile.ending.prompt = QRegularExpression(QStringLiteral("^mag> $"));
    else
        profile.ending.quietMs = TimeoutMs;
    profile.ending.banner = QRegularExpression(QStringLiteral("^MagBus v\\d"));
    profile.ending.timeoutMs = TimeoutMs;
    profile.ending.settleMs = SettleMs;
    profile.ending.limitMs = 20 * TimeoutMs;
    profile.ending.limitBytes = LimitBytes;

    line->drain();
    SerialAdapter adapter(line->link(), 115200, profile);
    QString error;
    if (!adapter.open(&error))
        fail("the line does not open", error);

    // What the host wrote for each command: the host line's number on the
    // model's side, or -1 while it has not gone out.
    int hostLines = 0;
    int current = -1;
    QList<int> lineOf;
    QObject::connect(&adapter, &SerialAdapter::wrote, [&](const QByteArray &bytes) {
        if (!bytes.startsWith("sync ") && current >= 0)
            lineOf[current] = hostLines++;
    });
    bool done = false;
    QStringList said;
    QObject::connect(&adapter, &Adapter::problem, [&](const QString &message) { said << message; });
    QObject::connect(&adapter, &Adapter::dropped, [&] { done = true; });
    QObject::connect(&adapter, &Adapter::lineLost, [&] { done = true; });
    static const QRegularExpression tag(QStringLiteral("data (\\d+) "));
    // Commands sent since the model behaves again.
    int sentSinceHealthy = 0;
    bool mustBeWhole = true;
    const QString detail = QStringLiteral("echo %1, prompt %2, restating %3, sync %4, fault %5 at %6, late %7, gap %8")
                               .arg(model.echo)
                               .arg(model.prompted)
                               .arg(model.restate)
                               .arg(int(model.sync))
                               .arg(int(model.fault))
                               .arg(model.faultAt)
                               .arg(model.late)
                               .arg(model.gapMs);
    QObject::connect(&adapter, &Adapter::reply, [&](const QString &text, Adapter::Outcome outcome) {
        done = true;
        const int own = lineOf.value(current, -1);
        for (auto it = tag.globalMatch(text); it.hasNext();) {
            if (it.next().captured(1).toInt() != own)
                fail("a reply that holds another command's answer",
                     QStringLiteral("command %1 (host line %2): %3\n%4").arg(current).arg(own).arg(text, detail));
        }
        if (mustBeWhole && (outcome != Adapter::Outcome::Complete || own < 0 || text != model.answers.value(own)))
            fail(current < model.faultAt || model.fault == Fault::None ? "a healthy reply not whole"
                                                                       : "not in step two commands after the fault",
                 QStringLiteral("command %1: %2\n%3\nsaid: %4").arg(current).arg(text, detail, said.join('\n')));
    });

    for (int i = 0; i < commands; ++i) {
        const bool noFault = model.fault == Fault::None || model.fault == Fault::ExtraPrompt;
        const bool healthy = noFault || i < model.faultAt;
        if ((noFault || i <= model.faultAt) && !said.isEmpty())
            fail("a message while the model is healthy", said.join('\n') + '\n' + detail);
        if (model.lost && !adapter.isOpen()) {
            model.lost = false;
            model.healthySince = model.clock.elapsed();
            if (!adapter.reopen(&error))
                fail("the line does not open again", error);
        }
        if (model.healthySince >= 0 && model.clock.elapsed() >= model.healthySince)
            ++sentSinceHealthy;
        mustBeWhole = healthy || sentSinceHealthy >= 2;
        current = i;
        lineOf << -1;
        done = false;
        if (!adapter.send(sent.at(i)))
            fail("a command refused", sent.at(i) + '\n' + said.join('\n'));
        QEventLoop wait;
        QTimer giveUp;
        QObject::connect(&giveUp, &QTimer::timeout, &wait, &QEventLoop::quit);
        giveUp.start(10000);
        while (!done && giveUp.isActive())
            wait.processEvents(QEventLoop::WaitForMoreEvents);
        if (!done)
            fail("no reply within 10 s", detail);
        // Once the line is lost, the model's new line must be there.
        while (!adapter.isOpen() && !model.lost && giveUp.isActive())
            wait.processEvents(QEventLoop::WaitForMoreEvents);
        if (adapter.isOpen() && !adapter.waitForIdle(10000))
            fail("not idle within 10 s", detail);
    }
    if ((model.fault == Fault::None || model.fault == Fault::ExtraPrompt) && !said.isEmpty())
        fail("a message while the model is healthy", said.join('\n') + '\n' + detail);
    adapter.close();
    return 0;
}
