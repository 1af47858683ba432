// Fuzzes the serial line's reply collector. Input: byte 0 sets the size of
// the pieces the line delivers (1 to 16 bytes, low bits; more for an input
// over 1 KiB), whether the adapter echoes (bit 4), whether it has a prompt
// (bit 5) and which of the collector's timers run out (bits 6 and 7); byte
// 1 how often time passes (every 1 to 16 pieces, low bits) and after how
// many ready()s (1 to 3, high bits) a command goes out at once, the others
// going a few pieces later; the rest is what the adapter sends.
//
// A timer either runs out as soon as time passes (0 ms) or never: time
// passing is events run a few times, so an input takes no real time.
//
// As minihost's line does, a sync line goes out before a command whenever
// the collector is out of step, and the command on the ready() after it.
//
// Aborts when the console text handed on, replies and output in order, is
// not exactly the text of the bytes the line brought (nothing added,
// nothing lost, nothing moved), when it holds a character that could act on
// the console, when ready() comes other than once after each reply or sync
// or while the collector is not Idle, when a command would go out while it
// is not Idle, when a command gets other than one reply, when a reply does
// not begin at its echo or end at the first line beginning with the prompt
// after it, or when a reply comes before the echo of a sync line that is
// still pending.

#include "replycollector.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

static void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_replycollector: %s\n", what);
    std::abort();
}

// Every line end as one LF: CR CR LF, CR LF, LF CR, a lone CR or LF, the
// longest from the left.
static QByteArray lineEndsAsLf(const QByteArray &bytes)
{
    QByteArray lf;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r') {
            if (bytes.mid(i + 1, 2) == "\r\n")
                i += 2;
            else if (bytes.mid(i + 1, 1) == "\n")
                ++i;
            lf += '\n';
        } else if (c == '\n') {
            if (bytes.mid(i + 1, 1) == "\r")
                ++i;
            lf += '\n';
        } else {
            lf += c;
        }
    }
    return lf;
}

// The bytes the decoded text stands for, line ends as LF.
static QByteArray undecode(const QString &text)
{
    QByteArray bytes;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar(LineDecoder::CutMark)) {
            if (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n'))
                fail("a cut mark not followed by a break");
            ++i;
        } else if (c == QLatin1Char('\\')) {
            if (text.mid(i, 2) != QLatin1String("\\x") || i + 3 >= text.size())
                fail("a backslash that is not an escape");
            bytes += char(text.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else if (c == QLatin1Char('\n') || (c.unicode() >= 0x20 && c.unicode() < 0x7F)) {
            bytes += char(c.unicode());
        } else {
            fail("a character that could act on the console");
        }
    }
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_replycollector";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    // At most 1024 pieces: each costs up to a line's length, and an input
    // must take little time.
    const int piece = qMax((data[0] & 0x0F) + 1, int(size - 2 + 1023) / 1024);
    const bool echo = data[0] & 0x10;
    const bool prompted = !(data[0] & 0x20);
    const int timers = data[0] >> 6;
    const int passEvery = (data[1] & 0x0F) + 1;
    const int readiesPerCommand = (data[1] >> 4) % 3 + 1;
    const QByteArray sent(reinterpret_cast<const char *>(data + 2), int(size - 2));

    // 0: replies time out, late rests drain; 1: replies end at the prompt
    // or not at all; 2: every phase ends at its bound; 3: silence and bound
    // race.
    constexpr int Never = 3600 * 1000;
    ReplyCollector::Ending ending;
    if (prompted)
        ending.prompt = QRegularExpression(QStringLiteral("^(HiZ|I2C)>$"));
    ending.echo = echo;
    ending.quietMs = ending.timeoutMs = timers == 0 || timers == 3 ? 0 : Never;
    ending.settleMs = timers == 2 ? Never : 0;
    ending.limitMs = timers >= 2 ? 0 : Never;
    ReplyCollector collector(ending);

    const QStringList commands{"", "mode 4", "[0x3D r]", "say a\\b", "I2C>"};
    QString shown;
    QString echoed;
    int replies = 0;
    int commandsSent = 0;
    bool awaited = false;
    // ready() has come since the last command, or none has gone yet.
    bool mayGo = true;
    bool lost = false;
    int readies = 0;

    // Where the prompt at the line's beginning ends, its shortest
    // beginning the pattern matches whole; 0 for none.
    const auto promptEnd = [&](const QString &line) {
        for (int length = 1; prompted && length <= qMin(int(line.size()), ReplyCollector::MaxPrompt); ++length) {
            if (ending.prompt.match(line.left(length)).hasMatch())
                return length;
        }
        return 0;
    };
    bool syncing = false;
    int syncs = 0;
    // The sync line whose echo has not come yet, as the line shows it.
    QString pendingSync;
    const auto send = [&] {
        if (collector.state() != ReplyCollector::State::Idle)
            fail("a command goes out while the line is busy");
        mayGo = false;
        if (collector.outOfStep() && !syncing) {
            syncing = true;
            const QString sync = QStringLiteral("sync %1").arg(++syncs);
            if (echo)
                pendingSync = sync;
            collector.expectSync(sync);
            return;
        }
        syncing = false;
        const QString command = commands.at(commandsSent % commands.size());
        echoed = LineDecoder().decode(command.toLatin1()) + QLatin1Char('\n');
        collector.expectReply(command);
        ++commandsSent;
        awaited = true;
    };

    QObject::connect(&collector, &ReplyCollector::output, [&](const QString &text) {
        shown += text;
        const int tail = int(pendingSync.size() + text.size()) + 1;
        if (!pendingSync.isEmpty() && shown.right(tail).contains(pendingSync + QLatin1Char('\n')))
            pendingSync.clear();
    });
    QObject::connect(&collector, &ReplyCollector::reply, [&](const QString &text, ReplyCollector::End end) {
        if (!awaited)
            fail("a reply that no command awaits");
        awaited = false;
        ++replies;
        shown += text;
        // The echo's line may end in white space the command did not have:
        // spaces, or a tab, which the decoder shows as \x09.
        const auto unblanked = [](QString line) {
            while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1String("\\x09")))
                line.chop(line.endsWith(QLatin1Char(' ')) ? 1 : 4);
            return line;
        };
        const int echoEnd = int(text.indexOf(QLatin1Char('\n')));
        if (echo && !text.isEmpty()
            && (echoEnd < 0 || unblanked(text.left(echoEnd)) != unblanked(echoed.chopped(1))))
            fail("a reply that does not begin at its echo");
        if (!text.isEmpty() && !pendingSync.isEmpty())
            fail("a reply before the pending sync's echo");
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int line = echo ? 1 : 0; line < lines.size(); ++line) {
            const bool last = line == lines.size() - 1;
            const int prompt = promptEnd(lines.at(line));
            if (last && end == ReplyCollector::End::Prompt ? prompt != int(lines.at(line).size()) : prompt > 0)
                fail("a reply that does not end at the first line beginning with the prompt after its echo");
        }
    });
    QObject::connect(&collector, &ReplyCollector::ready, [&] {
        if (collector.state() != ReplyCollector::State::Idle)
            fail("ready() while the collector is not Idle");
        if (awaited || mayGo)
            fail("ready() other than once after a reply or a sync");
        mayGo = true;
        // As a host's queue does: the next command goes out on ready().
        if (++readies % readiesPerCommand == 0 && !lost)
            send();
    });

    send();
    int passes = 0;
    for (int at = 0, n = 1; at < sent.size(); at += piece, ++n) {
        collector.feed(sent.mid(at, piece));
        if (n % passEvery == 0 && passes < 512) {
            ++passes;
            // A timer started while timers fire waits for the next pass.
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
        }
        // Now and then the line is idle and the host sends on its own.
        if (mayGo && n % 7 == 0)
            send();
        // The command a sync went out for follows it.
        if (syncing && mayGo && !lost)
            send();
    }
    lost = true;
    collector.lineLost();
    if (collector.outOfStep())
        fail("still out of step after the line was lost");
    if (awaited || replies != commandsSent)
        fail("a command got other than one reply");

    // The same stream decoded in one go is the reference.
    LineDecoder reference;
    const QString stream = reference.decode(sent);
    // The second CR of a CR CR waits for the byte after it, which tells
    // whether it began a CR CR LF: a byte of text lets it go.
    QString whole = stream + reference.decode("x");
    whole.chop(1);
    const QByteArray normal = lineEndsAsLf(sent);
    if (undecode(whole) != normal)
        fail("the decoding loses or changes bytes");
    if (shown != stream)
        fail("the text handed on is not the text of what the line brought");
    return 0;
}
