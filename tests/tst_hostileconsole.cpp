// Console text comes from a device over a serial line and can be anything.
// Whatever it holds, a reply is parsed once and the plug-in changes nothing
// but the dialog's fields, the console's own cursor, the box and the trace.

#include "pluginharness.h"

#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

// The data lines of a reply, as one text.
static QString data(const QStringList &bytes)
{
    return dataLines(bytes).join('\n');
}

class TestHostileConsole : public QObject, SwitchedOnPlugin
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostile_data();
    void hostile();
    void traceEscapesControls();
    void traceOfNonAscii();

private:
    QString readWith(const QString &text);
};

void TestHostileConsole::initTestCase()
{
    const QString problem = consoleFontProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestHostileConsole::init()
{
    QVERIFY(switchOn());
}

void TestHostileConsole::cleanup()
{
    tearDown();
}

// Sends a Read, appends the text to the console as its reply and calls
// dataReady() twice, checking what must hold whatever the text; returns the
// trace, if any: without a "WRITE" there is no reply to trace.
QString TestHostileConsole::readWith(const QString &text)
{
    press(dialog, "btnRead");
    console->appendPlainText(text);
    const QString before = console->toPlainText();
    BoxCloser closer;
    plugin->dataReady();
    plugin->dataReady();

    [&] {
        QCOMPARE(console->toPlainText(), before);
        QVERIFY(closer.boxes.isEmpty());
        QCOMPARE(DebugLog::lines().size(), int(text.contains("write", Qt::CaseInsensitive)));
        const QRegularExpression decimal("^-?[0-9]+$");
        for (const QString &shown : ::readings(dialog))
            QVERIFY2(decimal.match(shown).hasMatch(), qPrintable(shown));
    }();
    return DebugLog::lines().value(0);
}

void TestHostileConsole::hostile_data()
{
    QTest::addColumn<QString>("text");

    const QString anchor = "\nWRITE: 0x3D ACK\nI2C STOP BIT\nI2C>";
    QString binary;
    for (int c = 0; c < 256; ++c)
        binary += QChar(c);
    QTest::newRow("binary and NULs")
        << data({"01", "02", "03"}) + '\n' + binary + '\n' + data({"05", "06"}) + anchor;
    QTest::newRow("NULs in the tokens")
        << data({QString::fromLatin1("0\0" "1", 3), "02", "03", "04", "05", QString(2, QChar(0))}) + anchor;
    // Qt's own layout of a line without break opportunities grows with the
    // square of its length, in the console as much as in the plug-in, so the
    // megabyte has blanks and the unbroken line is shorter.
    QTest::newRow("a megabyte on one line")
        << data({"01", "02", "03", "04", "05"}) + "\nREAD: 0x06 "
               + QString("0x3D ").repeated((1 << 20) / 5) + anchor;
    QTest::newRow("64 KiB without a break")
        << data({"01", "02", "03", "04", "05"}) + "\nREAD: 0x06 " + QString(1 << 16, 'A') + anchor;
    QString history;
    for (int i = 0; i < 100000; ++i)
        history += "READ: 0x00 ACK\n";
    QTest::newRow("100000 lines, no anchor") << history;
    QTest::newRow("tokens too large for an int")
        << data({"FFFFFFFFFFFF", "FF", "80000000", "00", "-80000000", "1"}) + anchor;
    QTest::newRow("signs and prefixes")
        << data({"-7", "FF", "+1", "0", "0X", "12"}) + anchor;
    QTest::newRow("non-ASCII") << data({"é1", "02", "ß", "04", "日本", "\U0001F600"}) + anchor;
    QTest::newRow("cut off mid-line") << data({"01", "02", "03", "04", "05"}) + "\nREAD: 0x0";
    QTest::newRow("control characters")
        << data({"\x1b[31m01", "\a02", "03\b", "\x7f" "04", "05\r", "06"}) + anchor;
    QTest::newRow("anchor only") << "WRITE";
    QTest::newRow("empty") << "";
}

void TestHostileConsole::hostile()
{
    QFETCH(QString, text);
    readWith(text);
}

// The trace shows what came from the device; control characters in it are
// escaped, so that they cannot act on the terminal or log that shows it.
void TestHostileConsole::traceEscapesControls()
{
    const QString trace = readWith(
        data({"\x1b[2J01", "\a02", "03\b", "\x7f" "04", "05", "06"}) + "\nWRITE: 0x3D ACK");
    for (QChar c : trace)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(trace.toUtf8().toPercentEncoding()));
    QVERIFY2(trace.contains("\\u001B[2J01") || trace.contains("\\x1B[2J01")
                 || trace.contains("\\e[2J01"),
             qPrintable(trace));
}

// The three numbers are bytes of the cleaned text's local 8-bit form, read
// as signed values: past ASCII they are negative.
void TestHostileConsole::traceOfNonAscii()
{
    const QString cleaned = "é1 02 ß 04 日本 05";
    const QByteArray bytes = cleaned.toLocal8Bit();
    const QString trace = readWith(data({"é1", "02", "ß", "04", "日本", "05"})
                                   + "\nWRITE: 0x3D ACK");
    const QString numbers = QString("%1 %2 %3")
                                .arg(int(qint8(bytes.at(5))))
                                .arg(int(qint8(bytes.at(6))))
                                .arg(int(qint8(bytes.at(7))));
    QVERIFY2(trace.contains(") " + numbers + " \""), qPrintable(trace));
}

QTEST_MAIN(TestHostileConsole)
#include "tst_hostileconsole.moc"
