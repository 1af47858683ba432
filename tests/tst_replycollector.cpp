// What comes over a serial line, in pieces as a line delivers it: decoded
// into safe console text, and cut into one whole reply per command.

#include "replycollector.h"

#include <QSignalSpy>
#include <QtTest>

class TestReplyCollector : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void longLine();
    void replies_data();
    void replies();
    void quietTime_data();
    void quietTime();
    void timeout();
    void lateRest_data();
    void lateRest();
    void lineLostMidReply();
    void lineLostAtPrompt();
};

static ReplyCollector::Ending prompted()
{
    ReplyCollector::Ending ending;
    ending.prompt = QRegularExpression(QStringLiteral("^(HiZ|I2C)>$"));
    return ending;
}

void TestReplyCollector::decode_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("text");

    QTest::newRow("printable") << QList<QByteArray>{"READ: 0x10 ACK"} << "READ: 0x10 ACK";
    QTest::newRow("line ends") << QList<QByteArray>{"a\r\nb\rc\nd"} << "a\nb\nc\nd";
    QTest::newRow("CR LF split") << QList<QByteArray>{"a\r", "\nb"} << "a\nb";
    QTest::newRow("CR CR LF") << QList<QByteArray>{"a\r\r\nb"} << "a\n\nb";
    QTest::newRow("LF CR") << QList<QByteArray>{"a\n\rb"} << "a\n\nb";
    QTest::newRow("NUL and 0xFF") << QList<QByteArray>{QByteArray("a\0b\xff", 4)} << "a\\x00b\\xFF";
    QTest::newRow("escape sequence") << QList<QByteArray>{"\x1b[2J\x1b[31mred"} << "\\x1B[2J\\x1B[31mred";
    QTest::newRow("tab, DEL, bell") << QList<QByteArray>{"\t\x7f\a"} << "\\x09\\x7F\\x07";
    QTest::newRow("backslash") << QList<QByteArray>{"\\x41"} << "\\x5Cx41";
    QTest::newRow("UTF-8") << QList<QByteArray>{"\xc3\xa9"} << "\\xC3\\xA9";
}

void TestReplyCollector::decode()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, text);

    LineDecoder decoder;
    QString decoded;
    for (const QByteArray &chunk : chunks)
        decoded += decoder.decode(chunk);
    QCOMPARE(decoded, text);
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

void TestReplyCollector::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("replies");

    // The greeting's reply is the empty line's echo; its prompt opens the next.
    const QList<QByteArray> session{"\r\nHiZ>",
                                    "mode 4\r\nFormat: hex (0) | Mode: I2C (4)\r\nI2C>"};
    QTest::newRow("whole replies") << session << QStringList()
                                   << QStringList{"", "HiZ>mode 4\nFormat: hex (0) | Mode: I2C (4)"};
    QList<QByteArray> bytes;
    for (const QByteArray &chunk : session)
        for (char c : chunk)
            bytes << QByteArray(1, c);
    QTest::newRow("a byte at a time") << bytes << QStringList()
                                      << QStringList{"", "HiZ>mode 4\nFormat: hex (0) | Mode: I2C (4)"};
    // A prompt-like word inside a line ends nothing.
    QTest::newRow("prompt inside a line") << QList<QByteArray>{"\r\nI2C> is the prompt\r\nI2C>"} << QStringList()
                                          << QStringList{"\nI2C> is the prompt"};
    // After the last reply the adapter speaks for itself, at its prompt.
    QTest::newRow("the adapter's own message")
        << QList<QByteArray>{"\r\nI2C>", "Supply overload\r\nSupply o", "ff\r\n"}
        << QStringList{"I2C>Supply overload", "Supply off"} << QStringList{""};
}

// A command goes out first, and again after each whole reply while more
// replies are expected; the chunks are what the line brings meanwhile.
void TestReplyCollector::replies()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, replies);

    ReplyCollector collector(prompted());
    QStringList got;
    QStringList said;
    connect(&collector, &ReplyCollector::reply, this, [&](const QString &text) { got << text; });
    connect(&collector, &ReplyCollector::output, this, [&](const QString &text) { said << text; });
    // A command goes out whenever the last reply is complete.
    collector.expectReply();
    for (const QByteArray &chunk : chunks) {
        collector.feed(chunk);
        if (!collector.awaitingReply() && got.size() < replies.size())
            collector.expectReply();
    }
    QCOMPARE(got, replies);
    QCOMPARE(said, outputs);
}

void TestReplyCollector::quietTime_data()
{
    QTest::addColumn<int>("pieces");

    QTest::newRow("at once") << 1;
    // A line at a time, each well within the quiet time, for longer than it.
    QTest::newRow("trickling") << 12;
}

// Without a prompt, a reply is complete once the line has been quiet.
void TestReplyCollector::quietTime()
{
    QFETCH(int, pieces);

    ReplyCollector::Ending ending;
    ending.quietMs = 500;
    ReplyCollector collector(ending);
    QSignalSpy replies(&collector, &ReplyCollector::reply);
    collector.expectReply();
    QString whole;
    for (int piece = 1; piece <= pieces; ++piece) {
        if (piece > 1)
            QTest::qWait(50);
        const QString line = QStringLiteral("READ: %1 ACK").arg(piece);
        collector.feed(line.toLatin1() + "\r\n");
        whole += line + '\n';
        QCOMPARE(replies.count(), 0);
    }
    QTRY_COMPARE(replies.count(), 1);
    whole.chop(1);
    QCOMPARE(replies.at(0).at(0).toString(), whole);
}

// An adapter that stops mid-reply: at the time-out, the reply as far as it
// came, once; what comes late is the adapter's own output.
void TestReplyCollector::timeout()
{
    ReplyCollector::Ending ending = prompted();
    ending.timeoutMs = 100;
    ReplyCollector collector(ending);
    QSignalSpy replies(&collector, &ReplyCollector::reply);
    QSignalSpy timeouts(&collector, &ReplyCollector::timedOut);
    QSignalSpy outputs(&collector, &ReplyCollector::output);
    collector.expectReply();
    collector.feed("[0x3D r]\r\nI2C START BIT\r\nWRI");
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(timeouts.count(), 1);
    QCOMPARE(replies.at(0).at(0).toString(), QStringLiteral("[0x3D r]\nI2C START BIT\nWRI"));
    collector.feed("TE: 0x3D ACK\r\n");
    QCOMPARE(outputs.count(), 1);
    QCOMPARE(outputs.at(0).at(0).toString(), QStringLiteral("TE: 0x3D ACK"));
    QCOMPARE(replies.count(), 1);
}

// The rest of a timed-out reply is the adapter's own output, and the next
// command waits for it to end: at the prompt, or after a quiet time-out.
void TestReplyCollector::lateRest_data()
{
    QTest::addColumn<QByteArray>("rest");

    QTest::newRow("up to the prompt") << QByteArray("TE: 0x3D ACK\r\nI2C STOP BIT\r\nI2C>");
    QTest::newRow("never ending") << QByteArray("TE: 0x3D ACK\r\n");
}

void TestReplyCollector::lateRest()
{
    QFETCH(QByteArray, rest);

    ReplyCollector::Ending ending = prompted();
    ending.timeoutMs = 100;
    ReplyCollector collector(ending);
    QSignalSpy settled(&collector, &ReplyCollector::settled);
    collector.expectReply();
    collector.feed("[0x3D r]\r\nWRI");
    QTRY_VERIFY(collector.draining());
    collector.feed(rest);
    if (rest.endsWith("I2C>")) {
        QCOMPARE(settled.count(), 1);
    } else {
        QVERIFY(collector.draining());
        QTRY_COMPARE(settled.count(), 1);
    }
    QVERIFY(!collector.draining());
}

void TestReplyCollector::lineLostMidReply()
{
    ReplyCollector collector(prompted());
    QSignalSpy replies(&collector, &ReplyCollector::reply);
    collector.expectReply();
    QSignalSpy outputs(&collector, &ReplyCollector::output);
    collector.feed("\r\nI2C>");
    collector.expectReply();
    collector.feed("[0x3D r]\r\nI2C START");
    collector.lineLost();
    QCOMPARE(replies.count(), 2);
    QCOMPARE(replies.at(1).at(0).toString(), QStringLiteral("I2C>[0x3D r]\nI2C START"));
    collector.lineLost();
    QCOMPARE(replies.count(), 2);
    QCOMPARE(outputs.count(), 0);
}

// The last prompt, which no command will follow now, is shown once.
void TestReplyCollector::lineLostAtPrompt()
{
    ReplyCollector collector(prompted());
    QSignalSpy outputs(&collector, &ReplyCollector::output);
    collector.expectReply();
    collector.feed("[0x3D r]\r\nREAD: 0x10 NACK\r\nI2C>");
    QVERIFY(!collector.awaitingReply());
    QCOMPARE(outputs.count(), 0);
    collector.lineLost();
    collector.lineLost();
    QCOMPARE(outputs.count(), 1);
    QCOMPARE(outputs.at(0).at(0).toString(), QStringLiteral("I2C>"));
}

QTEST_GUILESS_MAIN(TestReplyCollector)
#include "tst_replycollector.moc"
