// The README and the manual's pages behind it, held to the programs they
// describe: every page can be reached from the README, every link between
// them leads to a page and a heading that are there, and every option they
// name is one the program takes and its manual page lists.

#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TestDocs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPageReachable();
    void linksLead_data();
    void linksLead();
    void optionsAreTheProgramsOwn_data();
    void optionsAreTheProgramsOwn();

private:
    static QString read(const QString &path);
    // The anchors GitHub-style renderers give a page's headings.
    static QSet<QString> anchors(const QString &page);
    static QSet<QString> longOptions(const QString &text);

    QStringList m_pages;
    // The options of minihost and simadapter, each as its --help lists it and
    // as its manual page holds it.
    QSet<QString> m_helped;
    QString m_manuals;
    // The options of the scripts, as their usage lists them.
    QSet<QString> m_scripts;
};

QString TestDocs::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QSet<QString> TestDocs::anchors(const QString &page)
{
    QSet<QString> found;
    static const QRegularExpression heading(QStringLiteral("^#+ (.+)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression dropped(QStringLiteral("[^a-z0-9 _-]"));
    for (auto it = heading.globalMatch(page); it.hasNext();)
        found << it.next().captured(1).toLower().remove(dropped).replace(' ', '-');
    return found;
}

QSet<QString> TestDocs::longOptions(const QString &text)
{
    QSet<QString> found;
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--([a-z][a-z0-9_-]*[a-z0-9])"));
    for (auto it = option.globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

void TestDocs::initTestCase()
{
    m_pages << QStringLiteral("README.md");
    const QDir docs(QStringLiteral(SOURCE_DIR "/docs"));
    for (const QString &page : docs.entryList({"*.md"}, QDir::Files))
        m_pages << "docs/" + page;
    QVERIFY(m_pages.size() > 1);

    for (const char *program : {MINIHOST_PATH, SIMADAPTER_PATH}) {
        const ProgramRun help = runProgram(QString::fromLatin1(program), {"--help"});
        QCOMPARE(help.exitCode, 0);
        m_helped += longOptions(help.out);
    }
    m_manuals = read(QStringLiteral(SOURCE_DIR "/packaging/minihost.1.in"))
        + read(QStringLiteral(SOURCE_DIR "/packaging/simadapter.1.in"));
    QVERIFY(!m_manuals.isEmpty());

    for (const QString &script : QDir(QStringLiteral(SOURCE_DIR "/scripts")).entryList(QDir::Files)) {
        const ProgramRun usage = runProgram(QStringLiteral(SOURCE_DIR "/scripts/") + script, {"--help"});
        QCOMPARE(usage.exitCode, 0);
        m_scripts += longOptions(usage.out);
    }
}

void TestDocs::everyPageReachable()
{
    const QString readme = read(QStringLiteral(SOURCE_DIR "/README.md"));
    QVERIFY2(readme.count('\n') <= 200, "the README is a door: at most 200 lines");
    for (const QString &page : m_pages.mid(1))
        QVERIFY2(readme.contains("](" + page), qPrintable(page));
}

void TestDocs::linksLead_data()
{
    QTest::addColumn<QString>("page");
    for (const QString &page : qAsConst(m_pages))
        QTest::newRow(qPrintable(page)) << page;
}

// A link to a page of ours, or to a heading on one, leads somewhere.
void TestDocs::linksLead()
{
    QFETCH(QString, page);
    const QString folder = QFileInfo(QStringLiteral(SOURCE_DIR "/") + page).absolutePath();
    const QString text = read(QStringLiteral(SOURCE_DIR "/") + page);
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)#\\s]*)(?:#([^)\\s]+))?\\)"));
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString target = match.captured(1);
        if (target.contains(QLatin1String("://")))
            continue;
        const QString path = target.isEmpty() ? QStringLiteral(SOURCE_DIR "/") + page : folder + '/' + target;
        QVERIFY2(QFileInfo::exists(path), qPrintable(page + ": " + match.captured(0)));
        if (!match.captured(2).isEmpty())
            QVERIFY2(anchors(read(path)).contains(match.captured(2)), qPrintable(page + ": " + match.captured(0)));
    }
}

void TestDocs::optionsAreTheProgramsOwn_data()
{
    linksLead_data();
}

// The manual pages are the reference for the options: a page may name an
// option only when a program of ours takes it and its manual page lists it,
// or when it is a script's, or one of the few other tools' that the pages
// show in use.
void TestDocs::optionsAreTheProgramsOwn()
{
    QFETCH(QString, page);
    static const QSet<QString> otherTools{
        QStringLiteral("install"), QStringLiteral("prefix"),          // cmake
        QStringLiteral("pedantic"), QStringLiteral("display-info"),  // lintian
        QStringLiteral("bare-relay"),                                 // the bench's own client
    };
    const QSet<QString> named = longOptions(read(QStringLiteral(SOURCE_DIR "/") + page));
    for (const QString &option : named) {
        if (m_scripts.contains(option) || otherTools.contains(option) || option.startsWith(QLatin1String("benchmark")))
            continue;
        QVERIFY2(m_helped.contains(option), qPrintable(page + ": --" + option + " is not in --help"));
        QVERIFY2(m_manuals.contains("\\-\\-" + QString(option).replace('-', "\\-")),
                 qPrintable(page + ": --" + option + " is not in the manual pages"));
    }
}

QTEST_GUILESS_MAIN(TestDocs)
#include "tst_docs.moc"
