// What comes over a serial line, in pieces as a line delivers it: decoded
// into safe console text, and cut into one reply per command and the
// adapter's own output. The timers are real, and short.

#include "replycollector.h"
#include "quoting.h"
#include "shard.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(ReplyCollector::End)
Q_DECLARE_METATYPE(ReplyCollector::State)

namespace {

using End = ReplyCollector::End;
using State = ReplyCollector::State;

ReplyCollector::Ending prompted(bool echo = false)
{
    ReplyCollector::Ending ending;
    ending.prompt = QRegularExpression(QStringLiteral("^(HiZ|I2C)>$"));
    ending.echo = echo;
    ending.settleMs = 30;
    ending.timeoutMs = 200;
    ending.limitMs = 1000;
    return ending;
}

// The same bytes in several cuts: whole, in two at every place, a byte at
// a time.
QList<QList<QByteArray>> splits(const QByteArray &bytes)
{
    QList<QList<QByteArray>> all{{bytes}};
    for (int at = 1; at < bytes.size(); ++at)
        all << QList<QByteArray>{bytes.left(at), bytes.mid(at)};
    QList<QByteArray> single;
    for (const char c : bytes)
        single << QByteArray(1, c);
    all << single;
    return all;
}

QList<QByteArray> pieces(const QByteArray &bytes, int size)
{
    QList<QByteArray> cut;
    for (int at = 0; at < bytes.size(); at += size)
        cut << bytes.mid(at, size);
    return cut;
}

QList<QByteArray> repeated(int times, const QByteArray &chunk)
{
    QList<QByteArray> all;
    for (int i = 0; i < times; ++i)
        all << chunk;
    return all;
}

QString describe(const QList<QByteArray> &chunks)
{
    QStringList sizes;
    for (const QByteArray &chunk : chunks)
        sizes << QString::number(chunk.size());
    return QStringLiteral("pieces of ") + sizes.join(QLatin1Char('+'));
}

// What the collector hands on, in order, as the console and the queue see
// it: consecutive outputs are one, as a console shows them.
class Recorder : public QObject
{
public:
    explicit Recorder(ReplyCollector &collector)
    {
        connect(&collector, &ReplyCollector::output, this, [this](const QString &text) {
            all += text;
            if (!log.isEmpty() && log.last().startsWith(QLatin1String("output:")))
                log.last() += text;
            else
                log << QStringLiteral("output:") + text;
        });
        connect(&collector, &ReplyCollector::reply, this, [this](const QString &text, End end) {
            all += text;
            log << QStringLiteral("reply:") + text;
            ends << end;
        });
        // The next command goes out on ready(): the collector is Idle by then.
        connect(&collector, &ReplyCollector::ready, this, [this, &collector] {
            log << (collector.state() == State::Idle ? QStringLiteral("ready") : QStringLiteral("ready, not idle"));
        });
        connect(&collector, &ReplyCollector::overrun, this, [this] { log << QStringLiteral("overrun"); });
        connect(&collector, &ReplyCollector::linesCut, this,
                [this](int count) { log << QStringLiteral("linesCut %1").arg(count); });
    }

    // The log without its texts.
    QStringList signalNames() const
    {
        QStringList names;
        for (const QString &entry : log)
            names << entry.section(QLatin1Char(':'), 0, 0);
        return names;
    }

    // The log of outputs and replies alone.
    QStringList texts() const
    {
        QStringList kept;
        for (const QString &entry : log) {
            if (entry.startsWith(QLatin1String("output:")) || entry.startsWith(QLatin1String("reply:")))
                kept << entry;
        }
        return kept;
    }

    QStringList log;
    QList<End> ends;
    // Every text handed on, in the order it was.
    QString all;
};

} // namespace

class TestReplyCollector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void decode_data();
    void decode();
    void lineEndAtOnce();
    void longLine();
    void quoted_data();
    void quoted();
    void replies_data();
    void replies();
    void nothingAdded_data();
    void nothingAdded();
    void silence_data();
    void silence();
    void lateOutput_data();
    void lateOutput();
    void flood_data();
    void flood();
    void linesCut_data();
    void linesCut();
    void lineLost_data();
    void lineLost();
    void outOfStep_data();
    void outOfStep();
    void sync_data();
    void sync();
    void limitBytes_data();
    void limitBytes();
    void restated_data();
    void restated();
    void promptAtLineStart_data();
    void promptAtLineStart();
    void banner_data();
    void banner();
    void ownOutputAtOnce();
    void echoFound_data();
    void echoFound();
};

void TestReplyCollector::init()
{
    if (!inThisShard())
        QSKIP("a row of another shard's");
}

void TestReplyCollector::initTestCase()
{
    qRegisterMetaType<ReplyCollector::End>("ReplyCollector::End");
}

// However the line splits the bytes, within a line end included, the text
// is the same. CR, LF, CR LF, LF CR and CR CR LF are each one line end, the
// longest taken from the left.
void TestReplyCollector::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("printable") << QByteArray("READ: 0x10 ACK") << "READ: 0x10 ACK";
    QTest::newRow("line ends") << QByteArray("a\r\nb\rc\nd") << "a\nb\nc\nd";
    QTest::newRow("lone CRs") << QByteArray("a\rb\r\rc") << "a\nb\n\nc";
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb\r\r\nc") << "a\nb\nc";
    QTest::newRow("LF CR") << QByteArray("a\n\rb\n\rc") << "a\nb\nc";
    QTest::newRow("each line end in turn") << QByteArray("a\rb\nc\r\nd\n\re\r\r\nf") << "a\nb\nc\nd\ne\nf";
    // Two line ends each: a blank line the adapter meant.
    QTest::newRow("CR LF CR LF") << QByteArray("a\r\n\r\nb") << "a\n\nb";
    QTest::newRow("LF CR LF CR") << QByteArray("a\n\r\n\rb") << "a\n\nb";
    QTest::newRow("LF LF") << QByteArray("a\n\nb") << "a\n\nb";
    QTest::newRow("LF CR CR LF") << QByteArray("a\n\r\r\nb") << "a\n\nb";
    QTest::newRow("CR then CR CR LF") << QByteArray("a\r\r\r\nb") << "a\n\nb";
    QTest::newRow("CR CR CR") << QByteArray("a\r\r\rb") << "a\n\n\nb";
    // The second CR waits for the byte that says whether it began a CR CR LF.
    QTest::newRow("CR CR at the very end") << QByteArray("a\r\r") << "a\n";
    QTest::newRow("LF CR at the very end") << QByteArray("a\n\r") << "a\n";
    // A blank line after a CR LF is kept: the LF that ends a CR LF ends
    // nothing more.
    QTest::newRow("blank line after CR LF") << QByteArray("a\r\n\r\nb") << "a\n\nb";
    QTest::newRow("LF after CR LF") << QByteArray("a\r\n\nb") << "a\n\nb";
    QTest::newRow("a line end among other bytes") << QByteArray("\x01\r\x02\n\r\x03") << "\\x01\n\\x02\n\\x03";
    QTest::newRow("CR LF at the very end") << QByteArray("a\r\n") << "a\n";
    QTest::newRow("NUL and 0xFF") << QByteArray("a\0b\xff", 4) << "a\\x00b\\xFF";
    QTest::newRow("escape sequence") << QByteArray("\x1b[2J\x1b[31mred") << "\\x1B[2J\\x1B[31mred";
    QTest::newRow("tab, DEL, bell") << QByteArray("\t\x7f\a") << "\\x09\\x7F\\x07";
    QTest::newRow("backslash") << QByteArray("\\x41") << "\\x5Cx41";
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9") << "\\xC3\\xA9";
}

void TestReplyCollector::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    for (const QList<QByteArray> &chunks : splits(bytes)) {
        LineDecoder decoder;
        QString decoded;
        for (const QByteArray &chunk : chunks)
            decoded += decoder.decode(chunk);
        QVERIFY2(decoded == text, qPrintable(describe(chunks) + QStringLiteral(": ") + decoded));
    }
}

// A line end is the reader's as soon as its first byte is in: a reply whose
// last line ends in a lone CR is not left open. Only a second CR waits, for
// the byte that says whether it began a CR CR LF.
void TestReplyCollector::lineEndAtOnce()
{
    LineDecoder decoder;
    QCOMPARE(decoder.decode("a\r"), QStringLiteral("a\n"));
    QCOMPARE(decoder.decode("\n"), QString());
    QCOMPARE(decoder.decode("b\n"), QStringLiteral("b\n"));
    QCOMPARE(decoder.decode("\r"), QString());
    QCOMPARE(decoder.decode("c\r\r"), QStringLiteral("c\n"));
    QCOMPARE(decoder.decode("\n"), QString());
    QCOMPARE(decoder.decode("d\r\r"), QStringLiteral("d\n"));
    QCOMPARE(decoder.decode("e"), QStringLiteral("\ne"));
}

// A line with no break is broken at the bound, marked, and counted; an
// escape is never split.
void TestReplyCollector::longLine()
{
    LineDecoder decoder;
    QCOMPARE(decoder.decode(QByteArray(LineDecoder::MaxLine, 'x') + "\r\n"),
             QString(LineDecoder::MaxLine, 'x') + '\n');
    QCOMPARE(decoder.cuts(), 0);

    const QString text = decoder.decode(QByteArray(LineDecoder::MaxLine - 2, 'y') + '\0' + "z");
    QCOMPARE(text, QString(LineDecoder::MaxLine - 2, 'y') + QChar(LineDecoder::CutMark) + "\n\\x00z");
    QCOMPARE(decoder.cuts(), 1);
    const QString more = decoder.decode(QByteArray(5000, 'w'));
    QCOMPARE(decoder.cuts(), 2);
    QCOMPARE(more.indexOf(QChar(LineDecoder::CutMark)), LineDecoder::MaxLine - 5);
}

// One command, and what the line brings for it, in every split the row
// allows: the reply and the output around it come out the same, at once,
// with no timer run.
// Text from outside, quoted in a message: nothing in it acts on a terminal,
// and no more than 80 characters of it are shown, however long it is, with
// its length, or that it is longer than where its reader stopped.
void TestReplyCollector::quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("readBound");
    QTest::addColumn<QString>("shown");

    const QString ellipsis(QChar(0x2026));
    QTest::newRow("plain") << "[0x3D r]" << qsizetype(0) << "\"[0x3D r]\"";
    QTest::newRow("empty") << "" << qsizetype(0) << "\"\"";
    QTest::newRow("control characters") << "a\x01\tb\x7f" << qsizetype(0) << "\"a\\x01\\x09b\\x7F\"";
    QTest::newRow("an escape sequence") << "\x1b[2J" << qsizetype(0) << "\"\\x1B[2J\"";
    QTest::newRow("line breaks") << "a\r\nb" << qsizetype(0) << "\"a\\x0D\\x0Ab\"";
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("\xc3\xa9t\xc3\xa9") << qsizetype(0)
                                          << QString::fromUtf8("\"\xc3\xa9t\xc3\xa9\"");
    QTest::newRow("C1 controls") << QString(QChar(0x9B)) + "2J" << qsizetype(0) << "\"\\x9B2J\"";
    QTest::newRow("80 characters") << QString(80, 'x') << qsizetype(0) << '"' + QString(80, 'x') + '"';
    QTest::newRow("81 characters") << QString(81, 'x') << qsizetype(0)
                                   << '"' + QString(80, 'x') + ellipsis + "\" (81 characters)";
    // Characters of the text are counted, not of what shows them.
    QTest::newRow("80 escapes and more") << QString(100, '\x1b') << qsizetype(0)
                                         << "\"" + QString("\\x1B").repeated(80) + ellipsis + "\" (100 characters)";
    QTest::newRow("a megabyte") << QString(1000000, 'y') << qsizetype(0)
                                << '"' + QString(80, 'y') + ellipsis + "\" (1,000,000 characters)";
    QTest::newRow("where the reader stopped") << QString(4097, 'z') << qsizetype(4096)
                                              << '"' + QString(80, 'z') + ellipsis + "\" (more than 4,096 characters)";
    // A character beyond the BMP is not split at the bound.
    const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");
    QTest::newRow("a pair of surrogates at the bound") << QString(79, 'a') + clef << qsizetype(0)
                                                       << '"' + QString(79, 'a') + ellipsis + "\" (81 characters)";
}

void TestReplyCollector::quoted()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, readBound);
    QFETCH(QString, shown);

    QCOMPARE(Quoting::quoted(text, readBound), shown);
}

void TestReplyCollector::replies_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("bytes");
    // Whether the bytes may be split anywhere: a line that begins like the
    // prompt is the prompt when a piece ends after it.
    QTest::addColumn<bool>("anySplit");
    QTest::addColumn<QStringList>("log");

    // Without echo the first line may be the prompt, and nothing needs
    // to time out for it.
    QTest::newRow("no echo: the prompt alone") << false << "" << QByteArray("I2C>") << true
                                               << QStringList{"reply:I2C>"};
    QTest::newRow("no echo: the greeting") << false << "" << QByteArray("\r\nHiZ>") << true
                                           << QStringList{"reply:\nHiZ>"};
    QTest::newRow("no echo: a reply") << false << "[0x3D r]" << QByteArray("READ: 0x10 ACK\r\nI2C>") << true
                                      << QStringList{"reply:READ: 0x10 ACK\nI2C>"};
    // A prompt line mid-way ends the reply; the rest is output, not the
    // next reply.
    QTest::newRow("no echo: a prompt mid-way")
        << false << "" << QByteArray("READ: 0x10\r\nI2C>\r\nREAD: 0x20\r\nI2C>") << true
        << QStringList{"reply:READ: 0x10\nI2C>", "output:\nREAD: 0x20\nI2C>"};
    // A line that begins with the prompt ends the reply there, whatever
    // follows on it and however the line splits it; the prompt elsewhere
    // in a line is no prompt.
    QTest::newRow("no echo: the prompt with more on its line")
        << false << "" << QByteArray("\r\nI2C> is the prompt\r\nI2C>") << true
        << QStringList{"reply:\nI2C>", "output: is the prompt\nI2C>"};
    QTest::newRow("no echo: the prompt inside a line")
        << false << "" << QByteArray("the I2C> prompt\r\nI2C>") << true << QStringList{"reply:the I2C> prompt\nI2C>"};
    QTest::newRow("echo: the prompt and the echo again on one line")
        << true << "[0x3D r]" << QByteArray("[0x3D r]\r\nREAD: 0x18\r\nI2C>[0x3D r]\r\nREAD: 0x10\r\nI2C>") << true
        << QStringList{"reply:[0x3D r]\nREAD: 0x18\nI2C>", "output:[0x3D r]\nREAD: 0x10\nI2C>"};

    QTest::newRow("echo: a reply") << true << "mode 4"
                                   << QByteArray("mode 4\r\nFormat: hex (0) | Mode: I2C (4)\r\nI2C>") << true
                                   << QStringList{"reply:mode 4\nFormat: hex (0) | Mode: I2C (4)\nI2C>"};
    // What comes before the echo is the adapter's, the last prompt
    // included.
    QTest::newRow("echo: output before it")
        << true << "mode 4" << QByteArray("Supply overload\r\nHiZ>mode 4\r\nMode: I2C (4)\r\nI2C>") << true
        << QStringList{"output:Supply overload\nHiZ>", "reply:mode 4\nMode: I2C (4)\nI2C>"};
    QTest::newRow("echo: the greeting's empty line")
        << true << "" << QByteArray("Bus adapter\r\n\r\nHiZ>") << true
        << QStringList{"output:Bus adapter", "reply:\n\nHiZ>"};
    // The echo is the command as the line brings it: the line's own text
    // of a backslash or a byte past ASCII.
    QTest::newRow("echo: a backslash") << true << "say a\\b" << QByteArray("I2C>say a\\b\r\nI2C>") << true
                                       << QStringList{"output:I2C>", "reply:say a\\x5Cb\nI2C>"};
    QTest::newRow("echo: Latin-1") << true << QString::fromLatin1("caf\xe9") << QByteArray("caf\xe9\r\nI2C>")
                                   << true << QStringList{"reply:caf\\xE9\nI2C>"};
    // The echo's own line is never the prompt, even when it looks like it.
    QTest::newRow("echo: a command like the prompt")
        << true << "I2C>" << QByteArray("I2C>I2C>\r\nHuh?\r\nI2C>") << true
        << QStringList{"output:I2C>", "reply:I2C>\nHuh?\nI2C>"};
    QTest::newRow("echo: the prompt right after it")
        << true << "mode 4" << QByteArray("mode 4\r\nI2C>") << true << QStringList{"reply:mode 4\nI2C>"};
    // Reply, prompt and more in one piece: the rest is output after it.
    QTest::newRow("echo: more after the prompt")
        << true << "supply on" << QByteArray("supply on\r\nSupply: on\r\nI2C>\r\nSupply overload\r\n") << true
        << QStringList{"reply:supply on\nSupply: on\nI2C>", "output:\nSupply overload\n"};
    QTest::newRow("echo: a prompt before it is output")
        << true << "[0x3D r]" << QByteArray("I2C>\r\nI2C>[0x3D r]\r\nREAD: 0x48\r\nI2C>") << true
        << QStringList{"output:I2C>\nI2C>", "reply:[0x3D r]\nREAD: 0x48\nI2C>"};
}

void TestReplyCollector::replies()
{
    QFETCH(bool, echo);
    QFETCH(QString, command);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, anySplit);
    QFETCH(QStringList, log);

    const QList<QList<QByteArray>> cuts = anySplit ? splits(bytes) : QList<QList<QByteArray>>{{bytes}};
    for (const QList<QByteArray> &chunks : cuts) {
        ReplyCollector collector(prompted(echo));
        Recorder recorder(collector);
        QSignalSpy ready(&collector, &ReplyCollector::ready);
        collector.expectReply(command);
        for (const QByteArray &chunk : chunks)
            collector.feed(chunk);
        QVERIFY2(recorder.log == log, qPrintable(describe(chunks) + QStringLiteral(": ") +
                                                 recorder.log.join(QStringLiteral(" | "))));
        QCOMPARE(recorder.ends, QList<End>{End::Prompt});
        // The line settles before the next command.
        QCOMPARE(collector.state(), State::Settling);
        QCOMPARE(ready.count(), 0);
    }
}

// No line end is added anywhere, and nothing is lost: what is handed on,
// replies and output in the order they come, is the line's text, however
// it comes in pieces and whenever the commands go.
void TestReplyCollector::nothingAdded_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray session = QByteArray("Bus adapter v1\r\n\r\nHiZ>") + "mode 4\r\nMode: I2C (4)\r\nI2C>" +
                               "Supply overload\r\n" + "[0x3D r]\r\nREAD: \x1b[31m0x48\r\nI2C>\r\nlate\r" +
                               "\r\n" + QByteArray(5000, 'x') + "\r\nI2C>";
    QTest::newRow("echo") << true << session;
    QTest::newRow("no echo") << false << session;
    QTest::newRow("no prompt at all") << true << QByteArray("mode 4\r\nline\rline\nno prompt") + QByteArray(9000, 'y');
}

void TestReplyCollector::nothingAdded()
{
    QFETCH(bool, echo);
    QFETCH(QByteArray, bytes);

    const QString text = LineDecoder().decode(bytes);
    const QStringList commands{"", "mode 4", "[0x3D r]", "[0x3D r]"};
    for (const int size : {int(bytes.size()), 1, 2, 3, 7, 64, 1000}) {
        ReplyCollector::Ending ending = prompted(echo);
        ending.settleMs = 0;
        ReplyCollector collector(ending);
        Recorder recorder(collector);
        int sent = 0;
        bool lost = false;
        const auto next = [&] {
            if (!lost && sent < commands.size())
                collector.expectReply(commands.at(sent++));
        };
        connect(&collector, &ReplyCollector::ready, this, next);
        next();
        for (const QByteArray &chunk : pieces(bytes, size)) {
            collector.feed(chunk);
            // A settle of 0 ms is over once events run.
            QCoreApplication::processEvents();
        }
        lost = true;
        collector.lineLost();
        QVERIFY2(recorder.all == text, qPrintable(QStringLiteral("pieces of %1").arg(size)));
        QVERIFY(!recorder.log.contains(QStringLiteral("ready, not idle")));
        // Each command got one reply, the last when the line went.
        QCOMPARE(recorder.ends.size(), sent);
    }
}

// A reply times out when no byte has come for a while, counted from the
// last byte: a slow line that keeps coming is never cut.
void TestReplyCollector::silence_data()
{
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("silenceMs");

    QList<QByteArray> lines;
    for (int line = 1; line <= 10; ++line)
        lines << QStringLiteral("READ: %1 ACK\r\n").arg(line).toLatin1();
    QTest::newRow("no prompt: at once") << false << QList<QByteArray>{lines.first()} << 0 << 200;
    QTest::newRow("no prompt: trickling") << false << lines << 50 << 300;
    QTest::newRow("prompt: trickling") << true << lines << 50 << 300;
    // The LF of a CR LF shows as nothing, yet it is a byte.
    QTest::newRow("prompt: CR and LF apart")
        << true << QList<QByteArray>{"READ: 1 ACK\r", "\n", "READ: 2 ACK\r", "\n"} << 250 << 400;
}

void TestReplyCollector::silence()
{
    QFETCH(bool, prompt);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, gapMs);
    QFETCH(int, silenceMs);

    ReplyCollector::Ending ending = prompted();
    if (!prompt)
        ending.prompt = QRegularExpression();
    ending.quietMs = silenceMs;
    ending.timeoutMs = silenceMs;
    ending.limitMs = 10000;
    ReplyCollector collector(ending);
    QSignalSpy replies(&collector, &ReplyCollector::reply);
    QSignalSpy ready(&collector, &ReplyCollector::ready);
    collector.expectReply(QString());
    QByteArray bytes;
    QElapsedTimer quiet;
    for (const QByteArray &chunk : chunks) {
        if (!bytes.isEmpty())
            QTest::qWait(gapMs);
        QCOMPARE(replies.count(), 0);
        collector.feed(chunk);
        quiet.start();
        bytes += chunk;
    }
    QTRY_COMPARE(replies.count(), 1);
    // Coarse timers may fire a little early.
    QVERIFY(quiet.elapsed() >= silenceMs * 9 / 10);
    QCOMPARE(replies.at(0).at(0).toString(), LineDecoder().decode(bytes));
    QCOMPARE(qvariant_cast<End>(replies.at(0).at(1)), prompt ? End::Silence : End::Quiet);
    // Without a prompt that is the reply's end; with one, its rest may
    // still come.
    QCOMPARE(collector.state(), prompt ? State::Draining : State::Idle);
    QCOMPARE(ready.count(), prompt ? 0 : 1);
}

// What comes after a reply, after its prompt or as the late rest of one
// that timed out, is output, and the next command waits until the line is
// quiet: each piece starts the quiet anew. A late rest is over at its
// prompt, and then the line settles.
void TestReplyCollector::lateOutput_data()
{
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<State>("after");
    QTest::addColumn<bool>("echo");

    const QList<QByteArray> lines = repeated(6, "Supply overload\r\n");
    QTest::newRow("after the prompt") << false << lines << State::Settling << true;
    const QList<QByteArray> rest = repeated(6, "0x00 ");
    // The last reply's prompt ends the first late line, but is not the
    // late rest's.
    QTest::newRow("a late rest") << true << QList<QByteArray>{"\r\n"} + rest << State::Draining << true;
    QTest::newRow("a late rest up to its prompt") << true << rest + QList<QByteArray>{"\r\nI2C>"}
                                                  << State::Settling << true;
    QTest::newRow("a late rest, its prompt split") << true << rest + QList<QByteArray>{"\r\nI2", "C>"}
                                                   << State::Settling << true;
    QTest::newRow("a late rest, its prompt mid-piece")
        << true << rest + QList<QByteArray>{"ACK\r\nI2C>\r\nSupply off\r\n"} << State::Settling << true;
    QTest::newRow("a late rest, a line beginning with the prompt")
        << true << rest + QList<QByteArray>{"\r\nI2C> or not\r\n"} << State::Settling << true;
    QTest::newRow("a late rest, the prompt inside a line")
        << true << rest + QList<QByteArray>{"\r\nnot I2C>\r\n"} << State::Draining << true;
    // Without echo nothing tells the next reply from more of the late
    // rest: its prompt does not end it, quiet does.
    QTest::newRow("no echo: a late rest up to its prompt")
        << true << rest + QList<QByteArray>{"\r\nI2C>"} << State::Draining << false;
    QTest::newRow("no echo: a late rest, its prompt, and more")
        << true << rest + QList<QByteArray>{"ACK\r\nI2C>", "\r\nREAD: 0x10 ACK\r\nI2C>"} << State::Draining << false;
    QTest::newRow("no echo: after the prompt") << false << lines << State::Settling << false;
}

void TestReplyCollector::lateOutput()
{
    QFETCH(bool, timedOut);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(State, after);
    QFETCH(bool, echo);

    ReplyCollector::Ending ending = prompted(echo);
    ending.settleMs = 200;
    ending.timeoutMs = 200;
    ending.limitMs = 3000;
    ReplyCollector collector(ending);
    QSignalSpy replies(&collector, &ReplyCollector::reply);
    QSignalSpy ready(&collector, &ReplyCollector::ready);
    const QString command = echo ? QStringLiteral("[0x3D r]") : QString();
    collector.expectReply(command);
    collector.feed(echo ? "[0x3D r]\r\nREAD: 0x10 ACK\r\nI2C>" : "READ: 0x10 ACK\r\nI2C>");
    QCOMPARE(replies.count(), 1);
    if (timedOut) {
        QTRY_COMPARE(ready.count(), 1);
        // The next command gets nothing in time.
        collector.expectReply(command);
        QTRY_COMPARE(collector.state(), State::Draining);
        QCOMPARE(replies.count(), 2);
        QCOMPARE(replies.at(1).at(0).toString(), QString());
        ready.clear();
    }
    QCOMPARE(ready.count(), 0);
    QSignalSpy outputs(&collector, &ReplyCollector::output);
    QElapsedTimer quiet;
    QByteArray bytes;
    for (const QByteArray &chunk : chunks) {
        QTest::qWait(50);
        QCOMPARE(ready.count(), 0);
        collector.feed(chunk);
        quiet.start();
        bytes += chunk;
    }
    QCOMPARE(collector.state(), after);
    QTRY_COMPARE(ready.count(), 1);
    QVERIFY(quiet.elapsed() >= (after == State::Settling ? ending.settleMs : ending.timeoutMs) * 9 / 10);
    QCOMPARE(collector.state(), State::Idle);
    QCOMPARE(replies.count(), timedOut ? 2 : 1);
    QString shown;
    for (const QList<QVariant> &output : outputs)
        shown += output.at(0).toString();
    QCOMPARE(shown, LineDecoder().decode(bytes));
}

// An adapter that never goes quiet: each phase ends at the limit, with
// overrun(), and then the next command may go. overrun() is the last
// command's: it comes before ready(), on which the next goes out.
void TestReplyCollector::flood_data()
{
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<State>("phase");
    QTest::addColumn<QStringList>("ending");

    QTest::newRow("awaiting, no prompt ever")
        << true << State::Awaiting << QStringList{"overrun", "reply", "ready"};
    QTest::newRow("awaiting, an adapter without a prompt")
        << false << State::Awaiting << QStringList{"overrun", "reply", "ready"};
    QTest::newRow("settling") << true << State::Settling << QStringList{"overrun", "ready"};
    QTest::newRow("draining") << true << State::Draining << QStringList{"overrun", "ready"};
}

void TestReplyCollector::flood()
{
    QFETCH(bool, prompt);
    QFETCH(State, phase);
    QFETCH(QStringList, ending);

    ReplyCollector::Ending bounds = prompted();
    if (!prompt)
        bounds.prompt = QRegularExpression();
    bounds.quietMs = 200;
    bounds.limitMs = 600;
    ReplyCollector collector(bounds);
    collector.expectReply(QString());
    QByteArray reply;
    if (phase == State::Settling)
        collector.feed("READ: 0x10 ACK\r\nI2C>");
    if (phase == State::Draining) {
        collector.feed("WRI");
        QTRY_COMPARE(collector.state(), State::Draining);
    }
    QCOMPARE(collector.state(), phase);
    Recorder recorder(collector);
    QSignalSpy ready(&collector, &ReplyCollector::ready);
    QSignalSpy overrun(&collector, &ReplyCollector::overrun);
    QElapsedTimer began;
    began.start();
    while (ready.isEmpty() && began.elapsed() < 5000) {
        collector.feed("0x00 ");
        reply += "0x00 ";
        QTest::qWait(10);
    }
    QCOMPARE(ready.count(), 1);
    QCOMPARE(overrun.count(), 1);
    QVERIFY(began.elapsed() >= bounds.limitMs * 9 / 10);
    QCOMPARE(collector.state(), State::Idle);
    QStringList names = recorder.signalNames();
    names.removeAll(QStringLiteral("output"));
    QCOMPARE(names, ending);
    if (phase == State::Awaiting) {
        QCOMPARE(recorder.ends, QList<End>{End::Limit});
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("reply:") + QString::fromLatin1(reply)});
    }
}

// Lines broken at the bound are told of once for each reply, with their
// count, however many pieces brought them; those in the output before a
// command, once before it.
void TestReplyCollector::linesCut_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QStringList>("log");

    const QByteArray x(5000, 'x');
    const QByteArray prompt("\r\nI2C>");
    QTest::newRow("one line, whole") << QByteArray() << x + prompt << 0 << QStringList{"reply", "linesCut 1"};
    QTest::newRow("one line, a byte at a time") << QByteArray() << x + prompt << 1
                                                << QStringList{"reply", "linesCut 1"};
    QTest::newRow("three cuts, in pieces")
        << QByteArray() << QByteArray(9000, 'y') + "\r\n" + x + prompt << 1000 << QStringList{"reply", "linesCut 3"};
    QTest::newRow("output before the command")
        << QByteArray(5000, 'o') + "\r\n" << x + prompt << 700
        << QStringList{"output", "linesCut 1", "reply", "linesCut 1"};
    QTest::newRow("none") << QByteArray(4096, 'o') + "\r\n" << QByteArray(4096, 'x') + prompt << 100 << QStringList{"output", "reply"};
}

void TestReplyCollector::linesCut()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(int, piece);
    QFETCH(QStringList, log);

    ReplyCollector collector(prompted());
    Recorder recorder(collector);
    for (const QByteArray &chunk : pieces(before, piece > 0 ? piece : before.size() + 1))
        collector.feed(chunk);
    collector.expectReply(QString());
    for (const QByteArray &chunk : pieces(bytes, piece > 0 ? piece : bytes.size()))
        collector.feed(chunk);
    QCOMPARE(recorder.signalNames(), log);
    QCOMPARE(recorder.ends, QList<End>{End::Prompt});
}

// The line is lost: the reply awaited ends with what has come, once; a
// reply already whole, its prompt included, is not handed on again.
void TestReplyCollector::lineLost_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QList<End>>("ends");

    QTest::newRow("mid-reply") << false << QByteArray("[0x3D r]\r\nI2C START") << QStringList{"reply:[0x3D r]\nI2C START"}
                               << QList<End>{End::LineLost};
    QTest::newRow("nothing came") << false << QByteArray() << QStringList{"reply:"} << QList<End>{End::LineLost};
    QTest::newRow("before the echo") << true << QByteArray("I2C>mo") << QStringList{"output:I2C>mo", "reply:"}
                                     << QList<End>{End::LineLost};
    QTest::newRow("at the last prompt") << false << QByteArray("READ: 0x10 NACK\r\nI2C>")
                                        << QStringList{"reply:READ: 0x10 NACK\nI2C>"} << QList<End>{End::Prompt};
    QTest::newRow("after the last prompt") << true << QByteArray("mode 4\r\nI2C>\r\nSupply off")
                                           << QStringList{"reply:mode 4\nI2C>", "output:\nSupply off"}
                                           << QList<End>{End::Prompt};
}

void TestReplyCollector::lineLost()
{
    QFETCH(bool, echo);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, log);
    QFETCH(QList<End>, ends);

    ReplyCollector collector(prompted(echo));
    Recorder recorder(collector);
    collector.expectReply(QStringLiteral("mode 4"));
    collector.feed(bytes);
    collector.lineLost();
    collector.lineLost();
    QCOMPARE(recorder.texts(), log);
    QCOMPARE(recorder.ends, ends);
    QCOMPARE(collector.state(), State::Idle);
    QVERIFY(!recorder.log.contains(QStringLiteral("ready, not idle")));
}

// What puts the adapter out of step, so that a sync line goes out before
// the next command: a reply that went wrong, or a sign that the adapter
// ran ahead; a reply that ended well does not.
void TestReplyCollector::outOfStep_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<End>("end");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("outOfStep");

    QTest::newRow("whole") << false << QByteArray("[0x3D r]\r\nREAD: 0x10\r\nI2C>") << End::Prompt
                           << "[0x3D r]\nREAD: 0x10\nI2C>" << false;
    QTest::newRow("timed out") << false << QByteArray("[0x3D r]\r\nREAD: 0x") << End::Silence << "[0x3D r]\nREAD: 0x"
                               << true;
    QTest::newRow("no echo") << false << QByteArray("[0X3D R]\r\nREAD: 0x10\r\nI2C>") << End::NoEcho << ""
                             << true;
    QTest::newRow("the echo again")
        << false << QByteArray("[0x3D r]\r\nREAD: 0x18\r\n[0x3D r]\r\nREAD: 0x10\r\nI2C>") << End::OutOfStep
        << "[0x3D r]\nREAD: 0x18\n" << true;
    QTest::newRow("the banner inside") << false << QByteArray("[0x3D r]\r\nREAD: 0x18\r\nBus adapter v2\r\nHiZ>")
                                       << End::OutOfStep << "[0x3D r]\nREAD: 0x18\n" << true;
    QTest::newRow("the prompt and the echo again, after the reply")
        << false << QByteArray("[0x3D r]\r\nREAD: 0x18\r\nI2C>[0x3D r]\r\nREAD: 0x10\r\nI2C>") << End::Prompt
        << "[0x3D r]\nREAD: 0x18\nI2C>" << true;
    QTest::newRow("the echo again, after the reply")
        << false << QByteArray("[0x3D r]\r\nREAD: 0x18\r\nI2C>\r\n[0x3D r]\r\nREAD: 0x10\r\nI2C>") << End::Prompt
        << "[0x3D r]\nREAD: 0x18\nI2C>" << true;
    // The prompt's length of other text, then a command's: no prompt.
    QTest::newRow("a command's text where the prompt would end")
        << false << QByteArray("[0x3D r]\r\nREAD: 0x18\r\nI2C>\r\nabcd[0x3D r]\r\n") << End::Prompt
        << "[0x3D r]\nREAD: 0x18\nI2C>" << false;
    // A quietMs profile ends every reply on quiet; with echo, a reply whose
    // echo never came may have its answer still to come, late, where it
    // would pass for the next command's.
    QTest::newRow("quiet: whole") << true << QByteArray("[0x3D r]\r\nREAD: 0x10\r\n") << End::Quiet
                                  << "[0x3D r]\nREAD: 0x10\n" << false;
    QTest::newRow("quiet: no echo") << true << QByteArray("[0X3D R]\r\nREAD: 0x10\r\n") << End::NoEcho << ""
                                    << true;
}

void TestReplyCollector::outOfStep()
{
    QFETCH(bool, quiet);
    QFETCH(QByteArray, bytes);
    QFETCH(End, end);
    QFETCH(QString, reply);
    QFETCH(bool, outOfStep);

    ReplyCollector::Ending ending = prompted(true);
    ending.banner = QRegularExpression(QStringLiteral("^Bus adapter v"));
    if (quiet) {
        ending.prompt = QRegularExpression();
        ending.quietMs = 100;
    }
    // Whole, in halves, a byte at a time: each waits out its timers.
    QList<QByteArray> single;
    for (const char c : bytes)
        single << QByteArray(1, c);
    const int half = int(bytes.size()) / 2;
    for (const QList<QByteArray> &chunks : {QList<QByteArray>{bytes}, {bytes.left(half), bytes.mid(half)}, single}) {
        ReplyCollector collector(ending);
        Recorder recorder(collector);
        QSignalSpy ready(&collector, &ReplyCollector::ready);
        collector.expectReply(QStringLiteral("[0x3D r]"));
        for (const QByteArray &chunk : chunks)
            collector.feed(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 5000);
        QVERIFY2(recorder.ends == QList<End>{end}, qPrintable(describe(chunks)));
        QCOMPARE(recorder.texts().filter(QStringLiteral("reply:")), QStringList{QStringLiteral("reply:") + reply});
        QVERIFY2(collector.outOfStep() == outOfStep, qPrintable(describe(chunks)));
        QCOMPARE(recorder.all, LineDecoder().decode(bytes));
    }
}

// The sync line: what comes before its echo is output, the next command's
// reply counts only after it, and a sync unanswered holds nothing up.
void TestReplyCollector::sync_data()
{
    QTest::addColumn<bool>("echo");
    // What comes for the sync line, and for the command after it.
    QTest::addColumn<QByteArray>("forSync");
    QTest::addColumn<QByteArray>("forCommand");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("reply");
    // A profile without a prompt, ending on this much quiet; the line lost
    // after the sync.
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<bool>("lost");

    QTest::newRow("stale output, then the sync's echo")
        << true << QByteArray("0x10 ACK\r\nI2C>[0x3D r]\r\nREAD: 0x10\r\nI2C>sync 1\r\nSyntax error\r\nI2C>")
        << QByteArray("[0x3D r]\r\nREAD: 0x20\r\nI2C>") << true << "[0x3D r]\nREAD: 0x20\nI2C>" << 0 << false;
    // The same command's stale reply before the token is not its reply.
    QTest::newRow("no answer in time, the token later")
        << true << QByteArray() << QByteArray("[0x3D r]\r\nREAD: 0x10\r\nI2C>sync 1\r\nSyntax error\r\nI2C>"
                                              "[0x3D r]\r\nREAD: 0x20\r\nI2C>")
        << false << "[0x3D r]\nREAD: 0x20\nI2C>" << 0 << false;
    QTest::newRow("another token") << true << QByteArray("sync 11\r\nSyntax error\r\nI2C>") << QByteArray() << false
                                   << "" << 0 << false;
    QTest::newRow("no echo: a prompt, then quiet")
        << false << QByteArray("READ: 0x10\r\nI2C>Syntax error\r\nI2C>") << QByteArray("READ: 0x20\r\nI2C>") << true
        << "READ: 0x20\nI2C>" << 0 << false;
    QTest::newRow("no echo: no prompt") << false << QByteArray("READ: 0x10\r\n") << QByteArray("I2C>") << false
                                        << "I2C>" << 0 << false;
    // Lost, the line is greeted anew: the sync no longer holds up a reply.
    QTest::newRow("unanswered, then the line lost")
        << true << QByteArray() << QByteArray("[0x3D r]\r\nI2C>") << false << "[0x3D r]\nI2C>" << 0 << true;
    QTest::newRow("no prompt: the sync, then quiet")
        << false << QByteArray("Syntax error\r\n") << QByteArray("READ: 0x20\r\n") << true << "READ: 0x20\n" << 100
        << false;
    QTest::newRow("no prompt: nothing, then quiet")
        << false << QByteArray() << QByteArray("READ: 0x20\r\n") << true << "READ: 0x20\n" << 100 << false;
}

void TestReplyCollector::sync()
{
    QFETCH(bool, echo);
    QFETCH(QByteArray, forSync);
    QFETCH(QByteArray, forCommand);
    QFETCH(bool, answered);
    QFETCH(QString, reply);
    QFETCH(int, quietMs);
    QFETCH(bool, lost);

    ReplyCollector::Ending ending = prompted(echo);
    if (quietMs > 0) {
        ending.prompt = QRegularExpression();
        ending.quietMs = quietMs;
    }
    ReplyCollector collector(ending);
    Recorder recorder(collector);
    QSignalSpy ready(&collector, &ReplyCollector::ready);
    QSignalSpy synced(&collector, &ReplyCollector::synced);
    collector.expectSync(QStringLiteral("sync 1"));
    QCOMPARE(collector.state(), State::Syncing);
    QElapsedTimer waited;
    waited.start();
    collector.feed(forSync);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 5000);
    QCOMPARE(synced.count(), 1);
    QCOMPARE(synced.at(0).at(0).toBool(), answered);
    // Without echo, a timeout's quiet after the prompt; without a prompt,
    // the quiet that ends a reply.
    if (!echo && answered)
        QVERIFY(waited.elapsed() >= (quietMs > 0 ? quietMs : 200) * 9 / 10);
    QVERIFY(!collector.outOfStep());
    QCOMPARE(recorder.ends, QList<End>{});
    if (lost)
        collector.lineLost();
    collector.expectReply(QStringLiteral("[0x3D r]"));
    collector.feed(forCommand);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.ends.size(), 1, 5000);
    QCOMPARE(recorder.texts().filter(QStringLiteral("reply:")), QStringList{QStringLiteral("reply:") + reply});
    QCOMPARE(recorder.all, LineDecoder().decode(forSync + forCommand));
    QCOMPARE(collector.outOfStep(), reply.isEmpty());
}

// A reply ends at limitBytes, long before limitMs, with overrun() first:
// at the bound's very byte, and not one byte before it.
void TestReplyCollector::limitBytes_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("bound");

    QTest::newRow("the bound's worth") << 1000 << true;
    QTest::newRow("a byte fewer") << 999 << false;
    QTest::newRow("far past it") << 2000 << true;
}

void TestReplyCollector::limitBytes()
{
    QFETCH(int, bytes);
    QFETCH(bool, bound);

    ReplyCollector::Ending ending = prompted(true);
    ending.limitMs = 60000;
    ending.limitBytes = 1000;
    ending.timeoutMs = 60000;
    ReplyCollector collector(ending);
    Recorder recorder(collector);
    collector.expectReply(QStringLiteral("[0x3D r]"));
    // The echo's line is the reply's first nine bytes.
    QByteArray line("[0x3D r]\n");
    while (line.size() < bytes)
        line += QByteArray(qMin(99, bytes - int(line.size()) - 1), 'x') + '\n';
    line.truncate(bytes);
    collector.feed(line);
    if (!bound) {
        QCOMPARE(recorder.ends, QList<End>{});
        QCOMPARE(collector.state(), State::Awaiting);
        return;
    }
    QCOMPARE(recorder.ends, QList<End>{End::Limit});
    QCOMPARE(recorder.signalNames().first(), QStringLiteral("overrun"));
    QVERIFY(recorder.log.contains(QStringLiteral("ready")));
    QVERIFY(collector.outOfStep());
    QCOMPARE(collector.state(), State::Idle);
}

// A body line that restates the command: the adapter's answer as the
// reply's last line before the prompt, the echo twice right after the echo,
// and elsewhere, with more after it, the start of another reply.
void TestReplyCollector::restated_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("outOfStep");
    // echoedTwice(), echoFound()
    QTest::addColumn<QStringList>("said");

    QTest::newRow("as the reply's only line") << true << "mode 4" << QByteArray("mode 4\r\nmode 4\r\nI2C>")
                                              << QStringList{"reply:mode 4\nmode 4\nI2C>"} << false << QStringList{};
    QTest::newRow("as the reply's last line")
        << true << "power on" << QByteArray("I2C>power on\r\nPower: on\r\npower on\r\nI2C>")
        << QStringList{"output:I2C>", "reply:power on\nPower: on\npower on\nI2C>"} << false << QStringList{};
    QTest::newRow("with a space after it") << true << "mode 4" << QByteArray("mode 4 \r\nmode 4 \r\nI2C>")
                                           << QStringList{"reply:mode 4 \nmode 4 \nI2C>"} << false << QStringList{};
    QTest::newRow("the echo twice")
        << true << "mode 4" << QByteArray("mode 4\r\nmode 4\r\nMode: I2C (4)\r\nI2C>")
        << QStringList{"reply:mode 4\nmode 4\nMode: I2C (4)\nI2C>"} << false << QStringList{"twice mode 4"};
    QTest::newRow("the echo three times")
        << true << "mode 4" << QByteArray("mode 4\r\nmode 4\r\nmode 4\r\nMode: I2C (4)\r\nI2C>")
        << QStringList{"reply:mode 4\n", "output:mode 4\nmode 4\nMode: I2C (4)\nI2C>"} << true << QStringList{};
    QTest::newRow("then more: another reply")
        << true << "mode 4" << QByteArray("mode 4\r\nMode: I2C (4)\r\nmode 4\r\nMode: HiZ (1)\r\nI2C>")
        << QStringList{"reply:mode 4\nMode: I2C (4)\n", "output:mode 4\nMode: HiZ (1)\nI2C>"} << true << QStringList{};
    QTest::newRow("an echo with a tab after it")
        << true << "mode 4" << QByteArray("I2C>mode 4\t\r\nMode: I2C (4)\r\nI2C>")
        << QStringList{"output:I2C>", "reply:mode 4\\x09\nMode: I2C (4)\nI2C>"} << false << QStringList{};
    QTest::newRow("an echo with a space after it")
        << true << "mode 4" << QByteArray("I2C>mode 4  \r\nMode: I2C (4)\r\nI2C>")
        << QStringList{"output:I2C>", "reply:mode 4  \nMode: I2C (4)\nI2C>"} << false << QStringList{};
    // Without echo the adapter's own text is all there is.
    QTest::newRow("no echo: the command as a line of the reply")
        << false << "help" << QByteArray("commands:\r\nhelp\r\nI2C>") << QStringList{"reply:commands:\nhelp\nI2C>"}
        << false << QStringList{};
    QTest::newRow("no echo: the command as the first line")
        << false << "help" << QByteArray("help\r\ncommands:\r\nI2C>") << QStringList{"reply:help\ncommands:\nI2C>"}
        << false << QStringList{};
}

void TestReplyCollector::restated()
{
    QFETCH(bool, echo);
    QFETCH(QString, command);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, log);
    QFETCH(bool, outOfStep);
    QFETCH(QStringList, said);

    for (const QList<QByteArray> &chunks : {QList<QByteArray>{bytes}, pieces(bytes, 1)}) {
        ReplyCollector collector(prompted(echo));
        Recorder recorder(collector);
        QStringList heard;
        connect(&collector, &ReplyCollector::echoedTwice, this,
                [&](const QString &line) { heard << QStringLiteral("twice ") + line; });
        connect(&collector, &ReplyCollector::echoFound, this,
                [&](const QString &line) { heard << QStringLiteral("found ") + line; });
        collector.expectReply(command);
        for (const QByteArray &chunk : chunks)
            collector.feed(chunk);
        QTRY_VERIFY_WITH_TIMEOUT(collector.state() == State::Idle, 5000);
        QVERIFY2(recorder.texts() == log, qPrintable(describe(chunks) + ": " + recorder.texts().join(" | ")));
        QCOMPARE(collector.outOfStep(), outOfStep);
        QCOMPARE(heard, said);
    }
}

void TestReplyCollector::promptAtLineStart_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("with ^") << "^I2C>" << QByteArray("the I2C> prompt\r\nI2C>")
                            << QStringList{"reply:the I2C> prompt\nI2C>"};
    QTest::newRow("without ^") << "I2C>" << QByteArray("the I2C> prompt\r\nI2C>")
                               << QStringList{"reply:the I2C> prompt\nI2C>"};
    QTest::newRow("without ^, more after it") << "I2C>" << QByteArray("READ\r\nI2C> more\r\n")
                                              << QStringList{"reply:READ\nI2C>", "output: more\n"};
}

// A prompt pattern is matched at a line's beginning, whether it says so or
// not.
void TestReplyCollector::promptAtLineStart()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, log);

    for (const QList<QByteArray> &chunks : splits(bytes)) {
        ReplyCollector::Ending ending = prompted();
        ending.prompt = QRegularExpression(pattern);
        ReplyCollector collector(ending);
        Recorder recorder(collector);
        collector.expectReply(QString());
        for (const QByteArray &chunk : chunks)
            collector.feed(chunk);
        QVERIFY2(recorder.texts() == log, qPrintable(describe(chunks) + ": " + recorder.texts().join(" | ")));
    }
}

// The banner's line unasked is a restart, wherever it comes; what the host
// sent, or its echo, never is, though the pattern match it.
void TestReplyCollector::banner_data()
{
    QTest::addColumn<QString>("banner");
    // Sent first: a sync line, or a command.
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("restarts");

    QTest::newRow("before the echo") << "^Bus adapter v" << false << "mode 4"
                                     << QByteArray("Bus adapter v2\r\nHiZ>mode 4\r\nI2C>") << 1;
    QTest::newRow("while syncing") << "^Bus adapter v" << true << "sync 1"
                                   << QByteArray("Bus adapter v2\r\nHiZ>sync 1\r\nSyntax error\r\nHiZ>") << 1;
    QTest::newRow("inside the reply") << "^Bus adapter v" << false << "mode 4"
                                      << QByteArray("mode 4\r\nBus adapter v2\r\nHiZ>") << 1;
    const QString xs(40, 'x');
    QTest::newRow("the echo matches it") << "x{10}" << false << xs
                                         << "I2C>" + xs.toLatin1() + "\r\nHuh?\r\nI2C>" << 0;
    QTest::newRow("the sync's echo matches it") << "sync" << true << "sync 1"
                                                << QByteArray("sync 1\r\nSyntax error\r\nI2C>") << 0;
    QTest::newRow("the echo again matches it") << "x{10}" << false << xs
                                               << "I2C>" + xs.toLatin1() + "\r\nI2C>" + xs.toLatin1() + "\r\n" << 0;
}

void TestReplyCollector::banner()
{
    QFETCH(QString, banner);
    QFETCH(bool, sync);
    QFETCH(QString, command);
    QFETCH(QByteArray, bytes);
    QFETCH(int, restarts);

    ReplyCollector::Ending ending = prompted(true);
    ending.banner = QRegularExpression(banner);
    ReplyCollector collector(ending);
    QSignalSpy restarted(&collector, &ReplyCollector::restarted);
    if (sync)
        collector.expectSync(command);
    else
        collector.expectReply(command);
    collector.feed(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(collector.state() == State::Idle, 5000);
    QCOMPARE(restarted.count(), restarts);
}

// What comes before the echo and cannot be its beginning is the adapter's
// own, handed on at once, with no line end to wait for.
void TestReplyCollector::ownOutputAtOnce()
{
    ReplyCollector collector(prompted(true));
    Recorder recorder(collector);
    collector.expectReply(QStringLiteral("mode 4"));
    collector.feed("Supply overload");
    QCOMPARE(recorder.texts(), QStringList{"output:Supply ov"});
    collector.feed("\r\nmode 4\r\nI2C>");
    QCOMPARE(recorder.texts(), (QStringList{"output:Supply overload\n", "reply:mode 4\nI2C>"}));
}

// A profile without echo, behind an adapter that echoes: the replies to two
// different commands in a row begin with their own text and go on, and the
// echo is awaited from then on, until the line is lost; the same command
// twice, or a command restated as its reply's only line, is no sign.
void TestReplyCollector::echoFound_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("found");

    QTest::newRow("two commands") << QStringList{"format 0", "mode 4"}
                                  << QList<QByteArray>{"format 0\r\nok\r\nI2C>", "mode 4 \r\nok\r\nI2C>"} << true;
    QTest::newRow("one command twice") << QStringList{"mode 4", "mode 4"}
                                       << QList<QByteArray>{"mode 4\r\nok\r\nI2C>", "mode 4\r\nok\r\nI2C>"} << false;
    QTest::newRow("each restated alone") << QStringList{"format 0", "mode 4"}
                                         << QList<QByteArray>{"format 0\r\nI2C>", "mode 4\r\nI2C>"} << false;
    QTest::newRow("not in a row") << QStringList{"format 0", "help", "mode 4"}
                                  << QList<QByteArray>{"format 0\r\nok\r\nI2C>", "commands:\r\nI2C>", "mode 4\r\nok\r\nI2C>"}
                                  << false;
}

void TestReplyCollector::echoFound()
{
    QFETCH(QStringList, commands);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, found);

    ReplyCollector::Ending ending = prompted();
    ending.settleMs = 0;
    ReplyCollector collector(ending);
    Recorder recorder(collector);
    QSignalSpy echoFound(&collector, &ReplyCollector::echoFound);
    for (int i = 0; i < commands.size(); ++i) {
        collector.expectReply(commands[i]);
        collector.feed(replies[i]);
        QTRY_VERIFY(collector.state() == State::Idle);
    }
    QCOMPARE(echoFound.count(), found ? 1 : 0);
    QCOMPARE(collector.echoes(), found);
    QCOMPARE(recorder.ends.count(End::Prompt), commands.size());
    if (!found)
        return;
    // Found, a repeated reply is caught as with the echo in the profile.
    collector.expectReply(QStringLiteral("[0x3D r]"));
    collector.feed("[0x3D r]\r\nREAD: 0x18\r\n[0x3D r]\r\nREAD: 0x10\r\nI2C>");
    QCOMPARE(recorder.ends.last(), End::OutOfStep);
    QTRY_VERIFY(collector.state() == State::Idle);
    collector.lineLost();
    QVERIFY(!collector.echoes());
}

QTEST_GUILESS_MAIN(TestReplyCollector)
#include "tst_replycollector.moc"
