// The adapter profile as its user writes it: what may be left out, and each
// file that is not a profile refused with its reason.

#include "adapterprofile.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAdapterProfile : public QObject
{
    Q_OBJECT

private slots:
    void leftOut();
    void refused_data();
    void refused();

private:
    // Writes the text to a file of its own and loads it.
    bool load(const QByteArray &json, AdapterProfile *profile, QString *error);

    QTemporaryDir m_folder;
};

bool TestAdapterProfile::load(const QByteArray &json, AdapterProfile *profile, QString *error)
{
    QFile file(m_folder.filePath(QStringLiteral("profile.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.close();
    return AdapterProfile::load(file.fileName(), profile, error);
}

// A prompt and a line ending are all a profile needs: the time-out is 2 s,
// and a request with no command gets none.
void TestAdapterProfile::leftOut()
{
    AdapterProfile profile;
    QString error;
    QVERIFY2(load(R"({"lineEnding": "\r", "prompt": "^> $"})", &profile, &error), qPrintable(error));
    QCOMPARE(profile.lineEnding, QStringLiteral("\r"));
    QCOMPARE(profile.ending.timeoutMs, 2000);
    QCOMPARE(profile.ending.quietMs, 0);
    QVERIFY(profile.ending.prompt.match(QStringLiteral("> ")).hasMatch());
    QCOMPARE(profile.command(QStringLiteral("mode"), QStringLiteral("4")), QString());
}

void TestAdapterProfile::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    const QString oneLine = QStringLiteral("\"mode\" \"4\" wants one line of console text");
    const QString times = QStringLiteral("\"quietMs\" wants 0 or more milliseconds, \"timeoutMs\" more than 0");
    QTest::newRow("not JSON") << QByteArray(R"({"lineEnding": )") << "unterminated object";
    QTest::newRow("an array") << QByteArray(R"(["\r\n"])") << "not a JSON object";
    QTest::newRow("no line ending") << QByteArray(R"({"prompt": ">$"})") << "\"lineEnding\" is missing";
    QTest::newRow("a command of two lines")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": "m 4\r\nformat 0"}})") << oneLine;
    QTest::newRow("a command with DEL")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": "m 4\u007f"}})") << oneLine;
    QTest::newRow("an empty command")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": ""}})") << oneLine;
    QTest::newRow("a command that is a number")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "mode": {"4": 4}})") << oneLine;
    QTest::newRow("a prompt that is no regular expression")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": "(>"})") << "\"prompt\" is not a regular expression: ";
    QTest::newRow("a negative quiet time")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "quietMs": -1})") << times;
    QTest::newRow("no time for a reply")
        << QByteArray(R"({"lineEnding": "\r\n", "prompt": ">$", "timeoutMs": 0})") << times;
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
    profile.lineEnding = QStringLiteral("\n");
    QString error;
    QVERIFY(!load(json, &profile, &error));
    const QString prefix = m_folder.filePath(QStringLiteral("profile.json")) + ": not an adapter profile: ";
    QVERIFY2(error.startsWith(prefix + reason), qPrintable(error));
    QCOMPARE(profile.lineEnding, QStringLiteral("\n"));
}

QTEST_GUILESS_MAIN(TestAdapterProfile)
#include "tst_adapterprofile.moc"
