// The adapter's replies read back out of the host's console. The fixtures are
// console transcripts in the adapter's layout: one line per byte written or
// read, after the echoed command.

#include "pluginharness.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

// A reading of 258, 772 and 1286, and another of 10, 11 and 12.
static QString goodReading()
{
    return readTranscript(dataLines({"01", "02", "03", "04", "05", "06"}));
}

static QString otherReading()
{
    return readTranscript(dataLines({"00", "0A", "00", "0B", "00", "0C"}));
}

class TestReplyParser : public QObject, SwitchedOnPlugin
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readings_data();
    void readings();
    void unreadableShapes_data();
    void unreadableShapes();
    void laterAnchorTakesOver_data();
    void laterAnchorTakesOver();
    void wrappedLineCountsTwice();
    void trace();
    void consoleCursor();
    void gate_data();
    void gate();
    void noConsole();
    void noDialog();
    void registerCheck_data();
    void registerCheck();
    void anchorOnLastLine();
    void readWhileTestOutstanding();
    void boxConsumesReplyOnce();
    void pluginDeletedWhileBoxOpen();

    void oldReplyInHistory_data();
    void oldReplyInHistory();
    void unansweredAcrossSwitchOff_data();
    void unansweredAcrossSwitchOff();
    void readAfterUnansweredTest();
    void consoleLentBetween_data();
    void consoleLentBetween();
    void hostRewritesConsole_data();
    void hostRewritesConsole();
    void consoleDeletedByHost();
    void dialogDeletedByHost();

private:
    void press(const char *button) { ::press(dialog, button); }
    QStringList fields() const { return ::readings(dialog); }
    // Appends the transcript to the console as the host does and calls
    // dataReady(), closing any box it opens; onBox runs while the box is open.
    void reply(const QString &transcript, const std::function<void()> &onBox = {});
    void press(QChar command) { press(command == 'T' ? "btnTest" : "btnRead"); }
    // A good Test reply and a good Read reply, the command's own kind last.
    static QString goodReplies(QChar command)
    {
        const QString test = testTranscript("READ: 0x10 ACK");
        const QString read = goodReading();
        return command == 'T' ? read + '\n' + test : test + '\n' + read;
    }

    QList<BoxCloser::Box> boxes;
};

void TestReplyParser::initTestCase()
{
    const QString problem = consoleFontProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestReplyParser::init()
{
    QVERIFY(switchOn());
    boxes.clear();
}

void TestReplyParser::cleanup()
{
    tearDown();
}

void TestReplyParser::reply(const QString &transcript, const std::function<void()> &onBox)
{
    if (!transcript.isEmpty())
        console->appendPlainText(transcript);
    BoxCloser closer(onBox);
    plugin->dataReady();
    boxes += closer.boxes;
}

void TestReplyParser::readings_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("small") << readTranscript(dataLines({"01", "02", "03", "04", "05", "06"}))
                           << QStringList{"258", "772", "1286"};
    // showReadings() gets 65534, 32768 and 4000; only values past 0xF000 turn negative.
    QTest::newRow("large") << readTranscript(dataLines({"FF", "FE", "80", "00", "0F", "A0"}))
                           << QStringList{"-2", "32768", "4000"};
    QTest::newRow("lower-case digits") << readTranscript(dataLines({"ff", "ff", "f8", "00", "07", "ff"}))
                                       << QStringList{"-1", "-2048", "2047"};
    // The trailing 0x3D is written while the chip transmits: its NACK is
    // normal, unlike the addresses' ACKs before it.
    QTest::newRow("the trailing byte acknowledged") << QString(goodReading()).replace("0x3D NACK", "0x3D ACK")
                                                    << QStringList{"258", "772", "1286"};
}

void TestReplyParser::readings()
{
    QFETCH(QString, transcript);
    QFETCH(QStringList, shown);

    press("btnRead");
    reply(transcript);
    QCOMPARE(fields(), shown);
    QVERIFY(boxes.isEmpty());
}

void TestReplyParser::unreadableShapes_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<bool>("traced");

    const QString good = goodReading();
    QStringList nack{"READ: 0x01 ACK", "READ: 0x02 ACK", "READ: 0x03 ACK",
                     "READ: 0x04 ACK", "READ: 0x05 ACK", "READ: 0x06 NACK"};
    QTest::newRow("NACK in the span") << readTranscript(nack) << true;
    QTest::newRow("text in front of the anchor")
        << QString(good).replace("ACK\nWRITE: 0x3D NACK\nI2C STOP", "ACK\n> WRITE: 0x3D NACK\nI2C STOP")
        << true;
    QTest::newRow("too few lines") << "READ: 0x05 ACK\nREAD: 0x06 ACK\nWRITE: 0x3D ACK" << true;
    QTest::newRow("anchor on the first line") << "WRITE: 0x3D ACK\nREAD: 0x01 ACK" << true;
    QTest::newRow("reply cut off") << good.left(good.indexOf("READ: 0x04")) << true;
    // No "WRITE" at all: the command got no reply, and there is nothing to trace.
    QTest::newRow("no anchor") << QString(good).replace("WRITE", "SENT") << false;
    QTest::newRow("empty console") << "" << false;
    // Bytes that are not the adapter's hex bytes, "0x" and two digits.
    QTest::newRow("one digit: 1 02") << readTranscript(dataLines({"1", "02", "00", "00", "00", "00"})) << true;
    QTest::newRow("one digit: 01 2") << readTranscript(dataLines({"01", "2", "00", "00", "00", "00"})) << true;
    QTest::newRow("not hexadecimal") << readTranscript(dataLines({"01", "02", "G3", "04", "05", "06"})) << true;
    QTest::newRow("too long") << readTranscript(dataLines({"FFFFFFFF", "FF", "00", "01", "00", "02"})) << true;
    QStringList decimal{"READ: 0 ACK", "READ: 130 ACK", "READ: 1 ACK", "READ: 4 ACK", "READ: 254 ACK",
                        "READ: 122 ACK"};
    QTest::newRow("decimal display")
        << readTranscript(decimal).replace("0x3C", "60").replace("0x3D", "61").replace("0x02", "2").replace("0x00", "0")
        << true;
    // No chip acknowledged its address; the adapter clocked on and read the
    // idle bus.
    const QString idle = readTranscript(dataLines({"FF", "FF", "FF", "FF", "FF", "FF"}));
    QTest::newRow("no chip") << QString(idle).replace(QRegularExpression("(WRITE: 0x..) ACK"), "\\1 NACK")
                             << true;
    QTest::newRow("write address not acknowledged") << QString(good).replace("WRITE: 0x3C ACK", "WRITE: 0x3C NACK")
                                                    << true;
    QTest::newRow("read address not acknowledged") << QString(good).replace("WRITE: 0x3D ACK", "WRITE: 0x3D NACK")
                                                   << true;
    // An adapter that writes its echoes in mixed case has said no all the same.
    QTest::newRow("write address not acknowledged, in mixed case")
        << QString(good).replace("WRITE: 0x3C ACK", "Write: 0x3C NACK") << true;
}

void TestReplyParser::unreadableShapes()
{
    QFETCH(QString, transcript);
    QFETCH(bool, traced);

    dialog->findChild<QLineEdit *>("txtY")->setText("typed");
    press("btnRead");
    reply(transcript);
    QCOMPARE(fields(), (QStringList{"0", "typed", "0"}));
    QCOMPARE(DebugLog::lines().size(), int(traced));
}

void TestReplyParser::laterAnchorTakesOver_data()
{
    QTest::addColumn<QString>("anchorLine");

    QTest::newRow("lower case") << "write";
    QTest::newRow("inside a word") << "Writes: 3";
}

// The search for the anchor ignores case and word boundaries, so such a line
// after a reply becomes the anchor.
void TestReplyParser::laterAnchorTakesOver()
{
    QFETCH(QString, anchorLine);

    const QStringList later = dataLines({"00", "0A", "00", "0B", "00", "0C"});
    press("btnRead");
    reply(goodReading() + "\n" + later.join('\n') + "\n" + anchorLine);
    QCOMPARE(fields(), (QStringList{"10", "11", "12"}));
}

// A line is what the console shows as one: a reply line that wraps takes two
// of the six lines above the anchor.
void TestReplyParser::wrappedLineCountsTwice()
{
    QStringList data{"READ: 0x01 ACK", "READ: 0x02 ACK", "READ: 0x03 ACK",
                     "READ: 0x04 ACK", "READ: 0x05 ACK",
                     "READ: 0x06 ACK" + QString(60, ' ') + "ACK"};
    const QString transcript = readTranscript(data);

    press("btnRead");
    reply(transcript);
    QCOMPARE(fields(), (QStringList{"258", "772", "1286"}));

    console->setFixedWidth(200);
    dialog->findChild<QLineEdit *>("txtX")->setText("kept");
    press("btnRead");
    reply(transcript);
    QCOMPARE(fields()[0], QStringLiteral("kept"));
}

void TestReplyParser::trace()
{
    press("btnRead");
    reply(goodReading());
    QCOMPARE(DebugLog::lines(),
             QStringList{R"(HMC5843:  ("01", "02", "03", "04", "05", "06") 32 48 51 "01 02 03 04 05 06")"});

    // Positions past the end of the cleaned text are not read: they show 0.
    console->clear();
    press("btnRead");
    DebugLog::lines().clear();
    reply("READ: 0x01 ACK\nREAD: 0x02 ACK\nWRITE: 0x3D ACK");
    QCOMPARE(DebugLog::lines(), QStringList{R"(HMC5843:  ("01", "02") 0 0 0 "01 02")"});
}

// Reading moves the console's own cursor onto the anchor and nothing else.
void TestReplyParser::consoleCursor()
{
    const QString transcript = goodReading();
    press("btnRead");
    reply(transcript);
    QCOMPARE(console->toPlainText(), transcript);
    const QTextCursor cursor = console->textCursor();
    QCOMPARE(cursor.selectedText(), QStringLiteral("WRITE"));
    QCOMPARE(cursor.selectionStart(), transcript.lastIndexOf("WRITE"));
    QCOMPARE(cursor.anchor(), cursor.selectionStart());
}

void TestReplyParser::gate_data()
{
    QTest::addColumn<QString>("presses");
    QTest::addColumn<int>("traces");

    QTest::newRow("nothing sent") << "" << 0;
    QTest::newRow("one read") << "R" << 1;
    QTest::newRow("two reads, one reply") << "RR" << 1;
}

// The first dataReady() after a command consumes it; the next finds nothing.
void TestReplyParser::gate()
{
    QFETCH(QString, presses);
    QFETCH(int, traces);

    console->setPlainText("untouched");
    for (QChar p : presses)
        press(p);

    reply(goodReading());
    reply(otherReading());
    QCOMPARE(DebugLog::lines().size(), traces);
    QCOMPARE(fields(), (traces ? QStringList{"258", "772", "1286"} : QStringList{"0", "0", "0"}));
    if (!traces)
        QCOMPARE(console->textCursor().position(), 0);
}

void TestReplyParser::noConsole()
{
    plugin->setBuffer(nullptr);
    press("btnRead");
    plugin->dataReady();
    QVERIFY(DebugLog::lines().isEmpty());

    // The command's reply was dropped with it.
    plugin->setBuffer(console);
    reply(goodReading());
    QVERIFY(DebugLog::lines().isEmpty());
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
}

void TestReplyParser::noDialog()
{
    press("btnRead");
    plugin->toggled(false);
    DebugLog::lines().clear();
    reply(goodReading());
    QCOMPARE(DebugLog::lines().size(), 1);
    QVERIFY(DebugLog::lines()[0].startsWith("HMC5843:  ("));
}

void TestReplyParser::registerCheck_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("three parts") << testTranscript("READ: 0x10 ACK") << true;
    QTest::newRow("trailing blank") << testTranscript("READ: 0x10 ") << true;
    QTest::newRow("another value") << testTranscript("READ: 0x11 ACK") << false;
    QTest::newRow("two parts") << testTranscript("READ: 0x10") << false;
    QTest::newRow("capital X") << testTranscript("READ: 0X10 ACK") << false;
    QTest::newRow("two blanks") << testTranscript("READ:  0x10 ACK") << false;
    QTest::newRow("four parts") << testTranscript("READ: 0x10 ACK ACK") << false;
    QTest::newRow("empty") << testTranscript("") << false;
    const QString good = testTranscript("READ: 0x10 ACK");
    QTest::newRow("write address not acknowledged") << QString(good).replace("WRITE: 0x3C ACK", "WRITE: 0x3C NACK")
                                                    << false;
    QTest::newRow("read address not acknowledged") << QString(good).replace("WRITE: 0x3D ACK", "WRITE: 0x3D NACK")
                                                   << false;
    QTest::newRow("write address not acknowledged, in mixed case")
        << QString(good).replace("WRITE: 0x3C ACK", "Write: 0x3C NACK") << false;
}

void TestReplyParser::registerCheck()
{
    QFETCH(QString, transcript);
    QFETCH(bool, confirmed);

    press("btnTest");
    reply(transcript);
    QCOMPARE(boxes.size(), int(confirmed));
    if (confirmed) {
        QCOMPARE(boxes[0].title, QStringLiteral("Test sucessfully realized"));
        QCOMPARE(boxes[0].text, QStringLiteral("The HMC5843's self-test was sucessfully realized "
                                               "and returned the desired result."));
        QCOMPARE(boxes[0].buttons, int(QMessageBox::Ok));
    }
    QVERIFY(DebugLog::lines().isEmpty());
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
}

// With nothing below the anchor, the anchor's own line is the one judged.
void TestReplyParser::anchorOnLastLine()
{
    press("btnTest");
    reply("READ: 0x10 ACK\nWRITE 0x10 ACK");
    QCOMPARE(boxes.size(), 1);
}

// The reply awaited is the newest command's.
void TestReplyParser::readWhileTestOutstanding()
{
    press("btnTest");
    QVERIFY(QMetaObject::invokeMethod(plugin, "read"));
    reply(goodReading());
    QVERIFY(boxes.isEmpty());
    QCOMPARE(fields(), (QStringList{"258", "772", "1286"}));
}

// The box's event loop lets the host call dataReady() again before it
// closes; the reply has been consumed by then.
void TestReplyParser::boxConsumesReplyOnce()
{
    press("btnTest");
    reply(testTranscript("READ: 0x10 ACK"),
          [this] { QTimer::singleShot(0, plugin, &TollvanePlugin::dataReady); });
    QCOMPARE(boxes.size(), 1);

    reply(testTranscript("READ: 0x10 ACK"));
    QCOMPARE(boxes.size(), 1);
}

void TestReplyParser::pluginDeletedWhileBoxOpen()
{
    press("btnTest");
    reply(testTranscript("READ: 0x10 ACK"), [this] { delete plugin; });
    QCOMPARE(boxes.size(), 1);
    QVERIFY(plugin.isNull());
    QVERIFY(dialog.isNull());
}

// Only what the adapter wrote after the command is its reply. Earlier good
// replies stand in the history; the new command is answered without a
// "WRITE": the adapter refused it, showed only its prompt, or said nothing.
void TestReplyParser::oldReplyInHistory_data()
{
    QTest::addColumn<QChar>("command");
    QTest::addColumn<QString>("output");

    for (QChar command : {'R', 'T'}) {
        const QString name = command == 'R' ? "Read, " : "Test, ";
        QTest::newRow(qPrintable(name + "error"))
            << command << QStringLiteral("HiZ>%1\nNo bus here: the adapter is in mode 1")
                              .arg(QLatin1String(command == 'R' ? readCommand : testCommand));
        QTest::newRow(qPrintable(name + "prompt only")) << command << "I2C>";
        QTest::newRow(qPrintable(name + "nothing")) << command << "";
    }
}

void TestReplyParser::oldReplyInHistory()
{
    QFETCH(QChar, command);
    QFETCH(QString, output);

    console->setPlainText(goodReplies(command));
    press(command);
    reply(output);
    QVERIFY(boxes.isEmpty());
    QVERIFY(DebugLog::lines().isEmpty());
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
}

void TestReplyParser::unansweredAcrossSwitchOff_data()
{
    QTest::addColumn<QChar>("command");

    QTest::newRow("Read") << QChar('R');
    QTest::newRow("Test") << QChar('T');
}

// The flags outlive a switch-off; the host's output at the next switch-on
// holds no reply, and the history's replies are not taken for one.
void TestReplyParser::unansweredAcrossSwitchOff()
{
    QFETCH(QChar, command);

    console->setPlainText(goodReplies(command));
    press(command);
    plugin->toggled(false);
    plugin->toggled(true);
    dialog = controlDialog();
    QVERIFY(dialog);
    DebugLog::lines().clear();
    reply("Format: hex\nMode: I2C\nI2C>");
    QVERIFY(boxes.isEmpty());
    QVERIFY(DebugLog::lines().isEmpty());
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
}

// A Test never answered, then a Read: the reply is the Read's.
void TestReplyParser::readAfterUnansweredTest()
{
    press("btnTest");
    plugin->toggled(false);
    plugin->toggled(true);
    dialog = controlDialog();
    QVERIFY(dialog);
    DebugLog::lines().clear();
    press("btnRead");
    reply(goodReading());
    QCOMPARE(fields(), (QStringList{"258", "772", "1286"}));
    QCOMPARE(DebugLog::lines().size(), 1);
    QVERIFY(boxes.isEmpty());
}

void TestReplyParser::consoleLentBetween_data()
{
    QTest::addColumn<bool>("sameConsole");
    QTest::addColumn<QString>("beforeLending");
    QTest::addColumn<QString>("afterLending");
    QTest::addColumn<bool>("answered");

    QTest::newRow("another console, its history only") << false << otherReading() << "" << false;
    QTest::newRow("another console, reply after lending") << false << otherReading() << goodReading() << true;
    QTest::newRow("the same console again, reply before") << true << goodReading() << "" << true;
}

// What a console held before it was lent is history; lending the same
// console again brings no history with it.
void TestReplyParser::consoleLentBetween()
{
    QFETCH(bool, sameConsole);
    QFETCH(QString, beforeLending);
    QFETCH(QString, afterLending);
    QFETCH(bool, answered);

    press("btnRead");
    QScopedPointer<QPlainTextEdit> other(newConsole());
    QPlainTextEdit *lent = sameConsole ? console.data() : other.data();
    lent->appendPlainText(beforeLending);
    plugin->setBuffer(lent);
    if (!afterLending.isEmpty())
        lent->appendPlainText(afterLending);
    plugin->dataReady();
    QCOMPARE(fields(), (answered ? QStringList{"258", "772", "1286"} : QStringList{"0", "0", "0"}));
    QCOMPARE(DebugLog::lines().size(), int(answered));
}

// What a host does to its console between the command and the reply.
enum class ConsoleEdit { Clear, SetPlainText, CapBlockCount, SetDocument };
Q_DECLARE_METATYPE(ConsoleEdit)

void TestReplyParser::hostRewritesConsole_data()
{
    QTest::addColumn<ConsoleEdit>("edit");
    // Old readings in the history: some 100,000 lines, or for the cap a
    // few thousand, which Qt trims to 50 line by line, laying each out (half
    // a minute for 100,000 under the sanitizers, minutes on a busy machine).
    QTest::addColumn<int>("oldReadings");

    QTest::newRow("cleared") << ConsoleEdit::Clear << 100000 / 16;
    QTest::newRow("rewritten") << ConsoleEdit::SetPlainText << 100000 / 16;
    QTest::newRow("capped at 50 blocks") << ConsoleEdit::CapBlockCount << 200;
    QTest::newRow("another document") << ConsoleEdit::SetDocument << 100000 / 16;
}

// The host may edit its console between the command and the reply; the reply
// is read wherever the edit left the start of the new text.
void TestReplyParser::hostRewritesConsole()
{
    QFETCH(ConsoleEdit, edit);
    QFETCH(int, oldReadings);

    const QString old = otherReading();
    const QString answer = goodReading();
    QStringList history;
    for (int i = 0; i < oldReadings; ++i)
        history << old;
    console->setPlainText(history.join('\n'));
    press("btnRead");
    switch (edit) {
    case ConsoleEdit::Clear:
        console->clear();
        console->appendPlainText(answer);
        break;
    case ConsoleEdit::SetPlainText:
        console->setPlainText(answer);
        break;
    case ConsoleEdit::CapBlockCount:
        console->setMaximumBlockCount(50);
        console->appendPlainText(answer);
        break;
    case ConsoleEdit::SetDocument: {
        auto *document = new QTextDocument(console);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setPlainText(old + '\n' + answer);
        console->setDocument(document);
        break;
    }
    }
    plugin->dataReady();
    QCOMPARE(fields(), (QStringList{"258", "772", "1286"}));
}

// A host that rebuilds its console deletes the old one before it lends the new.
void TestReplyParser::consoleDeletedByHost()
{
    console->setPlainText(goodReading());
    delete console;
    press("btnRead");
    plugin->dataReady();
    QVERIFY(DebugLog::lines().isEmpty());
    QCOMPARE(fields(), (QStringList{"0", "0", "0"}));
}

// A host that closes its windows by deleting every top-level widget takes
// the plug-in's dialog with them.
void TestReplyParser::dialogDeletedByHost()
{
    press("btnRead");
    delete dialog;
    reply(goodReading());
    QCOMPARE(DebugLog::lines().size(), 1);
    plugin->toggled(false);
    plugin->toggled(true);
    QVERIFY(controlDialog());
    delete controlDialog();
    delete plugin;
    QVERIFY(controlDialogs().isEmpty());
}

QTEST_MAIN(TestReplyParser)
#include "tst_replyparser.moc"
