// The adapter profile as its user writes it: what may be left out, and each
// file that is not a profile refused with its reason.

#include "adapterprofile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Each test hands a profile to AdapterProfile::load() and checks either the fields it filled in or
// the exact wording of its refusal. Where a slot has a twin ending in _data, QtTest runs it once
// for each row the twin adds, so a new case is usually just a new row.
class TestAdapterProfile : public QObject
{
    Q_OBJECT

private slots:
    void leftOut();
    void refused_data();
    void refused();
    void bounds_data();
    void bounds();
    void notAProfileFile_data();
    void notAProfileFile();
    void largestProfile();

private:
    // Writes the text to a file of its own and loads it.
    bool load(const QByteArray &json, AdapterProfile *profile, QString *error);

    // Shared by the whole run and removed with the test object. load() rewrites profile.json in it
    // each time, and notAProfileFile_data() adds a FIFO and an oversized file under other names.
    QTemporaryDir m_folder;
};

// Returns the loader's own verdict. A file that cannot be written aborts the run instead of
// returning false, which the refusal tests would take for a refusal.
bool TestAdapterProfile::load(const QByteArray &json, AdapterProfile *profile, QString *error)
{
    QFile file(m_folder.filePath(QStringLiteral("profile.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    // Closing flushes what QFile still buffers; without it the loader, which opens the file by
    // name, could find it short or empty.
    file.close();
    return AdapterProfile::load(file.fileName(), profile, error);
}

// A prompt and a line ending are all a profile needs: the opening line is
// an empty one, the adapter is taken not to echo, a reply times out after
// 2 s of silence and is cut after 10 s or 64 KiB, the line settles for
// 30 ms after a prompt, the sync line is "sync", no banner is known, and a
// request with no command gets none.
void TestAdapterProfile::leftOut()
{
    AdapterProfile profile;
    QString error;
    // In a raw string \r stays a backslash and a letter, so it is the JSON parser that turns it
    // into a carriage return. The same holds for the escapes in the other raw strings here.
    QVERIFY2(load(R"({"lineEnding": "\r", "prompt": "^> $"})", &profile, &error), qPrintable(error));
    QCOMPARE(profile.lineEnding, QStringLiteral("\r"));
    QCOMPARE(profile.ending.timeoutMs, 2000);
    QCOMPARE(profile.ending.quietMs, 0);
    QCOMPARE(profile.ending.settleMs, 30);
    QCOMPARE(profile.ending.limitMs, 10000);
    // QCOMPARE wants the same type on both sides, hence the cast.
    QCOMPARE(profile.ending.limitBytes, qint64(65536));
    QCOMPARE(profile.sync, QStringLiteral("sync"));
    QVERIFY(profile.ending.banner.pattern().isEmpty());
    QCOMPARE(profile.ending.echo, false);
    QCOMPARE(profile.greeting, QStringLiteral("\r"));
    QVERIFY(profile.ending.prompt.match(QStringLiteral("> ")).hasMatch());
    QCOMPARE(profile.command(QStringLiteral("mode"), QStringLiteral("4")), QString());

    // An adapter that answers no opening line is greeted with none.
    QVERIFY2(load(R"({"lineEnding": "\r", "prompt": "^> $", "greeting": ""})", &profile, &error), qPrintable(error));
    // The same profile object held "\r" from the load before, so this also shows that a second
    // load replaces the old greeting. QString compares null and empty as equal, so either would
    // pass.
    QCOMPARE(profile.greeting, QString());

    // A sync line at its bound is taken.
    QVERIFY2(load(R"({"lineEnding": "\r", "prompt": "^> $", "sync": ")" + QByteArray(500, 's') + "\"}", &profile, &error),
             qPrintable(error));
    QCOMPARE(profile.sync, QString(500, 's'));
}

void TestAdapterProfile::refused_data()
{
    // The rows wrap their JSON in QByteArray because QtTest stores a bare string literal as a
    // QString, which would not match this column's type.
    QTest::addColumn<QByteArray>("json");
    // The start of the reason is enough, since refused() compares with startsWith(). Some rows use
    // this to leave out the detail that follows.
    QTest::addColumn<QString>("reason");

    const QString oneLine = QStringLiteral("\"mode\" \"4\" wants one line of console text");
    QTest::newRow("not JSON") << QByteArray(R"({"lineEnding": )") << "unterminated object";
    QTest::newRow("an array") << QByteArray(R"(["\r\n"])") << "not a JSON object";
    QTest::newRow("no line ending") << QByteArray(R"({"prompt": ">$"})") << "\"lineEnding\" is missing";
    // The escapes become a real line break once parsed, so the command would reach the adapter as
    // two.
    QTest::newRow("a command of two lines")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": "m 4\r\nformat 0"}})") << oneLine;
    // DEL is 0x7f, above the printable ASCII characters, so a check for codes below the space
    // alone would let it pass.
    QTest::newRow("a command with DEL")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": "m 4\u007f"}})") << oneLine;
    // 0x1f is the code just before the space, 0x20, and catches a bound that is one too low.
    QTest::newRow("a command with the last control character")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": "m 4\u001f"}})") << oneLine;
    // An empty command is a mistake, whereas a request left out of the profile simply gets no
    // command, as leftOut() shows.
    QTest::newRow("an empty command")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": ""}})") << oneLine;
    QTest::newRow("a command that is a number")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": 4}})") << oneLine;
    // The reason stops at the colon, so the row does not depend on how the regular expression
    // engine words its complaint.
    QTest::newRow("a prompt that is no regular expression")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": "(>"})") << "\"prompt\" is not a regular expression: ";
    QTest::newRow("a negative quiet time")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "quietMs": -1})")
        << "\"quietMs\" wants a whole number of milliseconds, 0 to 3600000";
    // Zero is refused here, though for quietMs it is both allowed and the default.
    QTest::newRow("no time for a reply")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "timeoutMs": 0})")
        << "\"timeoutMs\" wants a whole number of milliseconds, 1 to 3600000";
    QTest::newRow("no bound on a reply")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "limitMs": 0})")
        << "\"limitMs\" wants a whole number of milliseconds, 1 to 3600000";
    // A mistake is refused with what was meant, not taken for something else.
    QTest::newRow("a misspelt key")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "pullups": {"on": "p on"}})")
        << "no such key \"pullups\" (a profile has description, lineEnding, greeting, echo, format, mode, "
           "supply, pullup, prompt, banner, sync, quietMs, settleMs, timeoutMs, limitMs, limitBytes)";
    // The quiet time gives replies an end even without a prompt, which leaves the key's spelling
    // as the one fault to report.
    QTest::newRow("a key in another case")
        << QByteArray(R"({"lineEnding": "\r\n", "Prompt": ">$", "quietMs": 100})") << "no such key \"Prompt\"";
    // With an empty prompt, a string silently read as 0 would be refused too, but for having no
    // end to a reply. The reason expected here pins the refusal to the value's type.
    QTest::newRow("milliseconds as a string")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": "", "quietMs": "100"})")
        << "\"quietMs\" wants a whole number of milliseconds, 0 to 3600000";
    // Cut to a whole number, 2.5 would become an acceptable 2.
    QTest::newRow("milliseconds with a fraction")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "settleMs": 2.5})")
        << "\"settleMs\" wants a whole number of milliseconds, 0 to 3600000";
    QTest::newRow("echo as a string") << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "echo": "yes"})")
                                      << "\"echo\" wants true or false";
    QTest::newRow("a prompt that is a number") << QByteArray(R"({"lineEnding": "\r\n", "prompt": 5})")
                                               << "\"prompt\" wants a string";
    QTest::newRow("a value no plug-in asks for")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "format": {"7": "f 7"}})")
        << "\"format\" has no value \"7\": a plug-in asks for 0 or 1";
    QTest::newRow("requests that are no object")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "supply": "supply on"})")
        << "\"supply\" wants an object with a command for on or off";
    QTest::newRow("a greeting of two lines")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "greeting": "a\r\nb\r\n"})")
        << "\"greeting\" wants one line of console text, and its line ending";
    // Each refusal names the key at fault, not one whose default it feeds.
    QTest::newRow("an empty line ending") << QByteArray(R"({"lineEnding": "", "prompt": ">$"})")
                                          << "\"lineEnding\" is empty: it wants \"\\r\", \"\\n\" or \"\\r\\n\"";
    QTest::newRow("a line ending of another letter") << QByteArray(R"({"lineEnding": "x", "prompt": ">$"})")
                                                     << "\"lineEnding\" wants \"\\r\", \"\\n\" or \"\\r\\n\"";
    // One NUL character is not an empty string, so this row must get the second wording and not
    // the one for an empty line ending.
    QTest::newRow("a NUL line ending") << QByteArray(R"({"lineEnding": "\u0000", "prompt": ">$"})")
                                       << "\"lineEnding\" wants \"\\r\", \"\\n\" or \"\\r\\n\"";
    // Both characters are allowed, but not in this order.
    QTest::newRow("LF CR") << QByteArray(R"({"lineEnding": "\n\r", "prompt": ">$"})")
                           << "\"lineEnding\" wants \"\\r\", \"\\n\" or \"\\r\\n\"";
    // The default "sync" stands in for a key left out, not for an empty value. The greeting
    // differs: leftOut() loads an empty one.
    QTest::newRow("an empty sync line") << QByteArray(R"({"lineEnding": "\r", "prompt": ">$", "sync": ""})")
                                        << "\"sync\" wants one line of console text";
    QTest::newRow("a sync line of two lines")
        << QByteArray(R"({"lineEnding": "\r", "prompt": ">$", "sync": "a\rb"})") << "\"sync\" wants one line of console text";
    // One past the 500 characters that leftOut() loads. The pieces are joined before they enter
    // the row, because + binds tighter than <<.
    QTest::newRow("a sync line past the bound")
        << QByteArray(R"({"lineEnding": "\r", "prompt": ">$", "sync": ")") + QByteArray(501, 's') + "\"}"
        << "\"sync\" wants at most 500 characters, not 501";
    QTest::newRow("a sync line of ten thousand")
        << QByteArray(R"({"lineEnding": "\r", "prompt": ">$", "sync": ")") + QByteArray(10000, 's') + "\"}"
        << "\"sync\" wants at most 500 characters, not 10000";
    QTest::newRow("a banner that is no regular expression")
        << QByteArray(R"({"lineEnding": "\r", "prompt": ">$", "banner": "(v"})")
        << "\"banner\" is not a regular expression: ";
    QTest::newRow("too small a byte bound")
        << QByteArray(R"({"lineEnding": "\r", "prompt": ">$", "limitBytes": 10})")
        << "\"limitBytes\" wants a whole number of bytes, 256 to 67108864";
    // Either setting alone may be off, but an empty prompt together with no quiet time leaves
    // nothing to end a reply.
    QTest::newRow("no end to a reply")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": "", "quietMs": 0})")
        << "a reply must end somehow: give a \"prompt\" or a \"quietMs\"";
}

// The message names the file, and the profile asked for is left as it was.
void TestAdapterProfile::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);

    AdapterProfile profile;
    // A mark to recognise afterwards: no row gives "\n" alone as its line ending, so a loader that
    // stored fields before finding the mistake would change it.
    profile.lineEnding = QStringLiteral("\n");
    QString error;
    QVERIFY(!load(json, &profile, &error));
    const QString prefix = m_folder.filePath(QStringLiteral("profile.json")) + ": not an adapter profile: ";
    QVERIFY2(error.startsWith(prefix + reason), qPrintable(error));
    QCOMPARE(profile.lineEnding, QStringLiteral("\n"));
}

// Each bounded key takes its largest value, and refuses one past it.
void TestAdapterProfile::bounds_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("refusal");

    // Each key comes with its least value, which differs between them and appears in the refusal's
    // text.
    const QList<QPair<QString, int>> milliseconds{{"quietMs", 0}, {"settleMs", 0}, {"timeoutMs", 1}, {"limitMs", 1}};
    for (const auto &[key, least] : milliseconds) {
        // An empty refusal tells bounds() that the value must be accepted. The largest, 3600000
        // ms, is one hour.
        QTest::addRow("%s at its most", qPrintable(key)) << key << qint64(3600000) << QString();
        QTest::addRow("%s past it", qPrintable(key))
            << key << qint64(3600001)
            << QStringLiteral("\"%1\" wants a whole number of milliseconds, %2 to 3600000").arg(key).arg(least);
    }
    // 67108864 bytes are 64 MiB, 64 times 1048576.
    QTest::newRow("limitBytes at its most") << "limitBytes" << qint64(67108864) << QString();
    QTest::newRow("limitBytes past it") << "limitBytes" << qint64(67108865)
                                        << "\"limitBytes\" wants a whole number of bytes, 256 to 67108864";
}

void TestAdapterProfile::bounds()
{
    QFETCH(QString, key);
    QFETCH(qint64, value);
    QFETCH(QString, refusal);

    // For quietMs and 3600001 this ends in "quietMs": 3600001}. The prompt is there so that the
    // profile is complete and the bounded key alone decides the outcome.
    const QByteArray json = R"({"lineEnding": "\r\n", "prompt": ">$", ")" + key.toLatin1() + "\": "
                            + QByteArray::number(value) + "}";
    AdapterProfile profile;
    QString error;
    if (!refusal.isEmpty()) {
        QVERIFY(!load(json, &profile, &error));
        // Unlike refused(), this compares the whole message, so the limits named in it are checked
        // to the last digit.
        QCOMPARE(error, m_folder.filePath(QStringLiteral("profile.json")) + ": not an adapter profile: " + refusal);
        return;
    }
    QVERIFY2(load(json, &profile, &error), qPrintable(error));
    const ReplyCollector::Ending &ending = profile.ending;
    const QMap<QString, qint64> read{{"quietMs", ending.quietMs},   {"settleMs", ending.settleMs},
                                     {"timeoutMs", ending.timeoutMs}, {"limitMs", ending.limitMs},
                                     {"limitBytes", ending.limitBytes}};
    // A key absent from the map reads as 0, so a row for a new key fails here until the key is
    // added above.
    QCOMPARE(read.value(key), value);
}

void TestAdapterProfile::notAProfileFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    const QString fifo = m_folder.filePath(QStringLiteral("fifo"));
    // mkfifo() fails on a name that exists, so a FIFO already made is kept.
    if (!QFileInfo::exists(fifo) && ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        qFatal("cannot make %s", qPrintable(fifo));
    const QString large = m_folder.filePath(QStringLiteral("large.json"));
    QFile file(large);
    // 1048577 bytes, one more than largestProfile() loads. Resizing sets the length without
    // writing the content, which does not matter because the size alone must refuse the file.
    if (!file.open(QIODevice::WriteOnly) || !file.resize((1 << 20) + 1))
        qFatal("cannot write %s", qPrintable(large));

    QTest::newRow("no such file") << m_folder.filePath(QStringLiteral("missing.json")) << "No such file or directory";
    // Opened for reading, it would wait for a writer for ever.
    QTest::newRow("a FIFO with no writer") << fifo << "not a regular file";
    // Read, it would never end.
    QTest::newRow("/dev/zero") << "/dev/zero" << "not a regular file";
    // Linux lets a folder be opened for reading, so a failed open cannot be relied on to refuse
    // it.
    QTest::newRow("a folder") << m_folder.path() << "not a regular file";
    QTest::newRow("a byte past 1 MiB") << large << "larger than a profile can be, 1 MiB";
}

// A profile is read from a regular file of at most 1 MiB, and from nothing
// else: what is not one is refused by name at once, before anything of it
// is read.
void TestAdapterProfile::notAProfileFile()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    AdapterProfile profile;
    QString error;
    // Calls the loader directly, since the helper would write a profile.json of its own and load
    // that instead of the row's path.
    QVERIFY(!AdapterProfile::load(path, &profile, &error));
    QCOMPARE(error, path + ": " + reason);
}

// 1 MiB exactly is a profile still.
void TestAdapterProfile::largestProfile()
{
    QByteArray json = R"({"lineEnding": "\r", "prompt": "^> $"})";
    // JSON allows white space after the closing brace, so padding keeps the text valid. The object
    // takes 38 bytes, and 1048576 - 38 = 1048538 spaces fill the file to the limit.
    json += QByteArray((1 << 20) - json.size(), ' ');
    AdapterProfile profile;
    QString error;
    QVERIFY2(load(json, &profile, &error), qPrintable(error));
    QCOMPARE(profile.lineEnding, QStringLiteral("\r"));
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestAdapterProfile)
#include "tst_adapterprofile.moc"
