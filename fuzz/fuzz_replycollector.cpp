// Fuzzes the serial line's reply collector. Input: byte 0 sets the size of
// the pieces the line delivers (1 to 16 bytes) and, in its high bits, how
// often a command goes out; the rest is what the adapter sends.
//
// Aborts when the console text handed on loses, adds or reorders anything
// the adapter sent (only line breaks between pieces may come or go), when it
// holds a character that could act on the console, or when a command gets
// other than one reply.

#include "replycollector.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

static void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_replycollector: %s\n", what);
    std::abort();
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
    if (size < 1)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_replycollector";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const int piece = (data[0] & 0x0F) + 1;
    const int commandEvery = (data[0] >> 4) + 1;
    const QByteArray sent(reinterpret_cast<const char *>(data + 1), int(size - 1));

    ReplyCollector::Ending ending;
    ending.prompt = QRegularExpression(QStringLiteral("^(HiZ|I2C)>$"));
    ReplyCollector collector(ending);
    QStringList pieces;
    int replies = 0;
    QObject::connect(&collector, &ReplyCollector::reply, [&](const QString &text) {
        pieces << text;
        ++replies;
    });
    QObject::connect(&collector, &ReplyCollector::output, [&](const QString &text) { pieces << text; });

    int commands = 0;
    for (int at = 0, n = 0; at < sent.size(); at += piece, ++n) {
        if (!collector.awaitingReply() && n % commandEvery == 0) {
            collector.expectReply();
            ++commands;
        }
        collector.feed(sent.mid(at, piece));
    }
    if (collector.awaitingReply() != (replies < commands))
        fail("a command awaits a reply it has had");
    collector.lineLost();
    if (replies != commands)
        fail("a command got other than one reply");

    // The same stream decoded in one go is the reference.
    LineDecoder reference;
    const QString stream = reference.decode(sent);
    QByteArray normal = sent;
    normal.replace("\r\n", "\n").replace('\r', '\n');
    if (undecode(stream) != normal)
        fail("the decoding loses or changes bytes");
    const QString shown = pieces.join(QLatin1Char('\n'));
    int i = 0;
    for (const QChar c : shown) {
        if (i < stream.size() && stream.at(i) == c)
            ++i;
        else if (c != QLatin1Char('\n'))
            fail("the text handed on is not what the line brought");
    }
    // Each piece is shown as lines of its own, so the last line break
    // needs no character.
    if (i != stream.size() && !(i == stream.size() - 1 && stream.endsWith(QLatin1Char('\n'))))
        fail("the text handed on lacks some of what the line brought");
    return 0;
}
