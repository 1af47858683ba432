// minihost's console: old text going from the front, whole lines only, and
// the plug-in still reading its replies; the view staying where the user
// scrolled; the plug-in's selection gone after dataReady(); Clear waiting
// for a reply on its way; Find.

#include "busadapter.h"
#include "consoleview.h"
#include "hostwindow.h"
#include "pluginharness.h"
#include "simulatedadapter.h"
#include "runevents.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

namespace {

// What the user sees at the top of the console.
QString topText(const ConsoleView &view)
{
    return view.edit()->cursorForPosition(QPoint(0, 0)).block().text();
}

// Whether the last line is in view.
bool endShown(const ConsoleView &view)
{
    const QPlainTextEdit *edit = view.edit();
    const QTextBlock bottom = edit->cursorForPosition(QPoint(0, edit->viewport()->height() - 2)).block();
    return bottom == edit->document()->lastBlock();
}

QString numberedLines(int from, int count)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

// What a console bound so keeps of all that came: the newest whole lines
// that fit, as if it had taken everything and then let the oldest go. The
// line being written is kept, however long; the document counts one
// character more than its text.
QString newestLinesThatFit(const QString &all, int lines, int characters)
{
    QStringList kept = all.split('\n');
    while (kept.size() > 1 && (kept.size() > lines || kept.join('\n').size() + 1 > characters))
        kept.removeFirst();
    return kept.join('\n');
}

// A Read's reply as the adapter sends it after its prompt, six bytes given.
QString readReply(const QStringList &bytes)
{
    return readTranscript(dataLines(bytes)).mid(4) + QStringLiteral("\nI2C>");
}

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void trimmedToWholeLines_data();
    void trimmedToWholeLines();
    void boundInCharacters();
    void everyBound_data();
    void everyBound();
    void repliesReadWhileOldTextGoes_data();
    void repliesReadWhileOldTextGoes();
    void noSelectionLeft_data();
    void noSelectionLeft();
    void viewKeptWhileOutputComes_data();
    void viewKeptWhileOutputComes();
    void viewFollowsTheEnd();
    void viewFollowsTheEndAfterClear();
    void viewKeptAcrossARead();
    void clearWaitsForTheReply();
    void findNextAndPrevious_data();
    void findNextAndPrevious();
    void findFromTheEditMenu();

private:
    // A console the plug-in is lent, answered the way minihost answers it:
    // the whole reply in, then dataReady().
    void lendTo(ConsoleView *view, const std::function<QString()> &reply);
    bool settled() { return runEventsUntil([this] { return !simulated->busy(); }, 10000); }
    void openWindow(int scrollback = HostWindow::DefaultScrollback);

    std::unique_ptr<DebugLog> log;
    QPointer<TollvanePlugin> plugin;
    BusAdapter *adapter = nullptr;
    SimulatedAdapter *simulated = nullptr;
    HostWindow *window = nullptr;
};

void TestConsole::init()
{
    log.reset(new DebugLog);
    plugin = loadPlugin();
    QVERIFY(plugin);
}

void TestConsole::cleanup()
{
    if (plugin)
        plugin->toggled(false);
    delete window;
    window = nullptr;
    delete simulated;
    simulated = nullptr;
    delete adapter;
    adapter = nullptr;
    // The next test lends its own console.
    plugin->setBuffer(nullptr);
    log.reset();
}

void TestConsole::lendTo(ConsoleView *view, const std::function<QString()> &reply)
{
    connect(plugin, &TollvanePlugin::sendText, view, [this, view, reply] {
        view->append(reply());
        view->keepViewAround([this] { plugin->dataReady(); });
    });
    plugin->setBuffer(view->edit());
    plugin->toggled(true);
}

void TestConsole::openWindow(int scrollback)
{
    adapter = new BusAdapter;
    simulated = new SimulatedAdapter(adapter);
    window = new HostWindow(simulated, {plugin}, scrollback);
    window->setFixedSize(640, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->pluginToggle()->setChecked(true);
    QVERIFY(controlDialog());
    QVERIFY(settled());
}

// The console keeps the newest lines of all that came, as if it had taken
// everything and then let the oldest go: never the old last line with the
// first line kept after it.
void TestConsole::trimmedToWholeLines_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("characters");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("pieces");

    const QString reply = QStringLiteral("[0x3C]\nI2C START BIT\nWRITE: 0x3C ACK\nI2C STOP BIT\nI2C>");
    QTest::newRow("a reply with as many line breaks as the console keeps")
        << 4 << 1000 << "I2C>" << QStringList{reply};
    QTest::newRow("one line break fewer") << 5 << 1000 << "I2C>" << QStringList{reply};
    QTest::newRow("one more") << 3 << 1000 << "I2C>" << QStringList{reply};
    QTest::newRow("a reply twice the console") << 2 << 1000 << "I2C>" << QStringList{reply};
    QTest::newRow("the bound reached in pieces")
        << 4 << 1000 << "I2C>" << QStringList{"[0x3C]\nI2C START", " BIT\nWRITE: 0x3C ACK\nI2C STOP BIT\n", "I2C>"};
    QTest::newRow("a full console, the reply ending in a line break")
        << 4 << 1000 << "a\nb\nc\nI2C>" << QStringList{"[0x3C]\nI2C START BIT\n"};
    QTest::newRow("characters: a reply longer than the console")
        << 100 << 30 << "I2C>" << QStringList{reply};
    QTest::newRow("characters: reached in pieces")
        << 100 << 30 << "I2C>" << QStringList{"[0x3C]\nI2C START", " BIT\nWRITE: 0x3C ACK\nI2C STOP BIT\n", "I2C>"};
    QTest::newRow("characters: exactly full") << 100 << 21 << "I2C>" << QStringList{"\nI2C STOP BIT\nI2C>"};
    QTest::newRow("characters: exactly full, every line kept")
        << 100 << 23 << "I2C>" << QStringList{"\nI2C STOP BIT\nI2C>"};
    QTest::newRow("characters: a trim that lands on the bound")
        << 100 << 18 << "I2C>" << QStringList{"\nI2C STOP BIT\nI2C>"};
}

void TestConsole::trimmedToWholeLines()
{
    QFETCH(int, lines);
    QFETCH(int, characters);
    QFETCH(QString, before);
    QFETCH(QStringList, pieces);

    ConsoleView view(lines, characters);
    view.append(before);
    QString all = before;
    for (const QString &piece : pieces) {
        view.append(piece);
        all += piece;
    }
    QCOMPARE(view.edit()->toPlainText(), newestLinesThatFit(all, lines, characters));
}

// Every bound in lines and in characters, from one to more than all the
// text, the text in pieces of several sizes: after each piece the console
// holds the newest whole lines that fit, the cases where a trim lands
// exactly on a bound among them.
void TestConsole::everyBound_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("a reply") << QStringLiteral("I2C>[0x3C]\nI2C START BIT\nWRITE: 0x3C ACK\nI2C STOP BIT\nI2C>");
    QTest::newRow("short lines and empty ones") << QStringLiteral("a\n\nbb\n\n\nccc\nd");
    QTest::newRow("ending in line breaks") << QStringLiteral("x\nyy\nzzz\n\n");
    QTest::newRow("one line") << QStringLiteral("a single line");
}

void TestConsole::everyBound()
{
    QFETCH(QString, text);

    const int lineCount = int(text.count('\n')) + 1;
    for (int lines = 1; lines <= lineCount + 1; ++lines) {
        for (int characters = 1; characters <= text.size() + 2; ++characters) {
            for (const int piece : {1, 4, int(text.size())}) {
                ConsoleView view(lines, characters);
                for (int at = 0; at < text.size(); at += piece) {
                    view.append(text.mid(at, piece));
                    const QString expected = newestLinesThatFit(text.left(at + piece), lines, characters);
                    QVERIFY2(view.edit()->toPlainText() == expected,
                             qPrintable(QStringLiteral("%1 lines, %2 characters, pieces of %3, after %4: \"%5\", not \"%6\"")
                                            .arg(lines)
                                            .arg(characters)
                                            .arg(piece)
                                            .arg(qMin(at + piece, int(text.size())))
                                            .arg(view.edit()->toPlainText(), expected)));
                }
            }
        }
    }
}

// Lines of 4,000 characters, in pieces that split them: the console holds
// no more characters than its bound, and each line it holds whole, as the
// adapter sent it.
void TestConsole::boundInCharacters()
{
    const int bound = 20000;
    ConsoleView view(10000, bound);
    QString line;
    for (int i = 0; i < 4000; ++i)
        line += QChar('!' + i % 90);
    const QString stream = (line + '\n').repeated(40);
    for (int at = 0; at < stream.size(); at += 1500) {
        view.append(stream.mid(at, 1500));
        const QTextDocument *document = view.edit()->document();
        QVERIFY2(document->characterCount() <= bound, qPrintable(QString::number(document->characterCount())));
        for (QTextBlock block = document->firstBlock(); block != document->lastBlock(); block = block.next())
            QCOMPARE(block.text(), line);
        QVERIFY(line.startsWith(document->lastBlock().text()));
    }
    QVERIFY(view.edit()->document()->blockCount() >= 4);
}

// Reads while the adapter's own output pushes old text out, and a console
// too short for a whole reply: each reading is that Read's own bytes.
void TestConsole::repliesReadWhileOldTextGoes_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("outputLines");

    QTest::newRow("bound in lines") << 40 << ConsoleView::DefaultCharacters << 25;
    QTest::newRow("bound in characters") << 10000 << 600 << 25;
    QTest::newRow("a console shorter than a reply") << 10 << ConsoleView::DefaultCharacters << 3;
    QTest::newRow("old text gone with the output before the reply") << 10000 << 400 << 40;
}

void TestConsole::repliesReadWhileOldTextGoes()
{
    QFETCH(int, lines);
    QFETCH(int, characters);
    QFETCH(int, outputLines);

    ConsoleView view(lines, characters);
    int round = 0;
    const auto hex = [](int byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')); };
    const auto bytes = [&] { return QStringList{hex(round % 8), "01", hex(0x10 + round), "02", "00", "03"}; };
    lendTo(&view, [&] { return readReply(bytes()); });
    QDialog *dialog = controlDialog();
    QVERIFY(dialog);
    for (round = 0; round < 12; ++round) {
        view.append(numberedLines(round * outputLines, outputLines) + QStringLiteral("I2C>"));
        press(dialog, "btnRead");
        const QStringList expected{QString::number((round % 8) << 8 | 1), QString::number((0x10 + round) << 8 | 2),
                                   QString::number(3)};
        QCOMPARE(readings(dialog), expected);
    }
}

// The plug-in selects the word it anchors on; once its dataReady() has
// returned, nothing is highlighted, not even after more text came.
void TestConsole::noSelectionLeft_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("a whole reply") << readReply({"00", "01", "00", "02", "00", "03"});
    QTest::newRow("a reply cut after its anchor")
        << readReply({"00", "01", "00", "02", "00", "03"}).section("WRITE: 0x3D NACK", 0, 0) + "WRITE";
}

void TestConsole::noSelectionLeft()
{
    QFETCH(QString, reply);
    ConsoleView view(10000);
    view.append(QStringLiteral("I2C>"));
    lendTo(&view, [&reply] { return reply; });
    press(controlDialog(), "btnRead");
    QVERIFY(!view.edit()->textCursor().hasSelection());
    view.append(QStringLiteral(" 0x3D NACK\nI2C STOP BIT\nI2C>"));
    QVERIFY(!view.edit()->textCursor().hasSelection());
    QVERIFY(view.edit()->extraSelections().isEmpty());
    // What the user selected stays selected.
    QTextCursor user(view.edit()->document());
    user.setPosition(2);
    user.setPosition(10, QTextCursor::KeepAnchor);
    view.edit()->setTextCursor(user);
    press(controlDialog(), "btnRead");
    QCOMPARE(view.edit()->textCursor().selectionStart(), 2);
    QCOMPARE(view.edit()->textCursor().selectionEnd(), 10);
}

// Scrolled back, the view shows the same text while output comes and old
// lines go; when its own text goes, the view is at the oldest line left.
void TestConsole::viewKeptWhileOutputComes_data()
{
    QTest::addColumn<int>("more");
    QTest::addColumn<bool>("textKept");
    QTest::newRow("a few lines") << 5 << true;
    QTest::newRow("old lines going") << 150 << true;
    QTest::newRow("in many pieces") << -150 << true;
    QTest::newRow("the text viewed gone") << 400 << false;
}

void TestConsole::viewKeptWhileOutputComes()
{
    QFETCH(int, more);
    QFETCH(bool, textKept);

    ConsoleView view(300);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.append(numberedLines(0, 300));
    QScrollBar *bar = view.edit()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 200);
    bar->setValue(bar->maximum() - 100);
    const QString shown = topText(view);
    QVERIFY(shown.startsWith("line "));

    if (more > 0) {
        view.append(numberedLines(300, more));
    } else {
        for (int i = 0; i < -more; ++i) {
            view.append(numberedLines(300 + i, 1));
            QTest::qWait(1);
        }
    }
    const QString expected = textKept ? shown : view.edit()->document()->firstBlock().text();
    QTRY_COMPARE(topText(view), expected);
    QVERIFY(!view.followsEnd());
}

void TestConsole::viewFollowsTheEnd()
{
    ConsoleView view(700);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int round = 0; round < 5; ++round) {
        view.append(numberedLines(round * 200, 200) + "I2C>");
        QTRY_VERIFY(endShown(view));
        QVERIFY(view.followsEnd());
    }
}

// Scrolled back to the very first line, then cleared: what comes next is
// followed to its end, as in a console never scrolled.
void TestConsole::viewFollowsTheEndAfterClear()
{
    ConsoleView view(700);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.append(numberedLines(0, 200));
    QScrollBar *bar = view.edit()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 100 && endShown(view));
    bar->setValue(0);
    QCOMPARE(topText(view), QStringLiteral("line 0"));
    QVERIFY(!view.followsEnd());
    view.clear();
    view.append(numberedLines(200, 200) + "I2C>");
    QTRY_VERIFY(endShown(view));
    QVERIFY(view.followsEnd());
}

// The plug-in moves the console's cursor to the end for every reply: the
// view stays where the user had it, and at the end it shows the reply.
void TestConsole::viewKeptAcrossARead()
{
    openWindow(300);
    if (QTest::currentTestFailed())
        return;
    ConsoleView *view = window->consoleView();
    view->append(numberedLines(0, 280));
    QScrollBar *bar = view->edit()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 200);
    bar->setValue(40);
    const QString shown = topText(*view);
    QVERIFY(shown.startsWith("line "));
    const int left = view->edit()->horizontalScrollBar()->value();
    for (int i = 0; i < 3; ++i) {
        press(controlDialog(), "btnRead");
        QVERIFY(settled());
        QTRY_COMPARE(topText(*view), shown);
        QCOMPARE(view->edit()->horizontalScrollBar()->value(), left);
        QVERIFY(!view->edit()->textCursor().hasSelection());
    }
    QCOMPARE(readings(controlDialog()).size(), 3);

    // At the end, a reply is in view once the events waiting have run, not
    // a frame later: a picture taken then shows it.
    window->clearAction()->trigger();
    // Lines wider than the reply's: its lines do not make the console wider.
    view->append((QString(70, '=') + '\n').repeated(100));
    QTRY_VERIFY(bar->maximum() > 50);
    bar->setValue(bar->maximum());
    QVERIFY(view->followsEnd());
    QSignalSpy replies(simulated, &Adapter::reply);
    press(controlDialog(), "btnRead");
    QVERIFY(replies.wait(10000));
    QCoreApplication::processEvents();
    QVERIFY(endShown(*view));
    QVERIFY(settled());
}

// Clear while a Read's reply is on its way waits for it: the Read is read,
// and so is the next, in the cleared console.
void TestConsole::clearWaitsForTheReply()
{
    openWindow();
    if (QTest::currentTestFailed())
        return;
    adapter->chip().setField(0.1, -0.2, 0.3);
    press(controlDialog(), "btnRead");
    adapter->clock().advance(300);
    QVERIFY(settled());
    QSignalSpy idle(simulated, &Adapter::idle);
    press(controlDialog(), "btnRead");
    QVERIFY(simulated->busy());
    window->clearAction()->trigger();
    QVERIFY(!window->console()->toPlainText().isEmpty());
    QVERIFY(idle.wait(10000));
    QCOMPARE(readings(controlDialog()), (QStringList{"130", "-260", "390"}));
    QCOMPARE(window->console()->toPlainText(), QString());

    adapter->chip().setField(-0.3, 0.2, 0.1);
    press(controlDialog(), "btnRead");
    adapter->clock().advance(300);
    QVERIFY(settled());
    press(controlDialog(), "btnRead");
    QVERIFY(settled());
    QCOMPARE(readings(controlDialog()), (QStringList{"-390", "260", "130"}));
    QCOMPARE(window->console()->toPlainText().count(readCommand), 2);

    // Idle, it clears at once.
    window->clearAction()->trigger();
    QCOMPARE(window->console()->toPlainText(), QString());
}

// Forwards and backwards from the selection, case ignored, round at the
// ends; the line of each place found, or -1 for none.
void TestConsole::findNextAndPrevious_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("found");

    const QString text = "I2C>[0x3C 0x0A]\nWRITE: 0x3C ACK\nI2C>help\nwrite: 0x3d ack\nI2C>";
    QTest::newRow("next, round the end") << text << "write:nnnn" << QList<int>{1, 3, 1, 3};
    QTest::newRow("previous, round the start") << text << "write:ppp" << QList<int>{3, 1, 3};
    QTest::newRow("back and forth") << text << "ack:npnn" << QList<int>{1, 3, 1, 3};
    QTest::newRow("with Enter and Shift+Enter") << text << "I2C>:ERRE" << QList<int>{0, 4, 2, 4};
    QTest::newRow("not there") << text << "NACK:np" << QList<int>{-1, -1};
}

void TestConsole::findNextAndPrevious()
{
    QFETCH(QString, text);
    QFETCH(QString, steps);
    QFETCH(QList<int>, found);

    ConsoleView view(10000);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.append(text);
    view.find();
    auto *field = view.findChild<QLineEdit *>();
    QVERIFY(field && field->isVisible());
    const QString sought = steps.section(':', 0, 0);
    QTest::keyClicks(field, sought);
    const QString keys = steps.section(':', 1);
    for (int i = 0; i < keys.size(); ++i) {
        const QChar key = keys.at(i);
        if (key == 'n')
            view.findNext();
        else if (key == 'p')
            view.findPrevious();
        else
            QTest::keyClick(field, Qt::Key_Return, key == 'R' ? Qt::ShiftModifier : Qt::NoModifier);
        const QTextCursor cursor = view.edit()->textCursor();
        if (found.at(i) < 0) {
            QVERIFY(!cursor.hasSelection());
            const QList<QLabel *> labels = view.findChildren<QLabel *>();
            QVERIFY(std::any_of(labels.begin(), labels.end(),
                                [](QLabel *label) { return label->text() == QLatin1String("Not found"); }));
            continue;
        }
        QCOMPARE(cursor.block().blockNumber(), found.at(i));
        QCOMPARE(cursor.selectedText().toLower(), sought.toLower());
    }
    // Escape closes the bar.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
}

// Ctrl+F, F3 and Shift+F3 from the window, and the Edit menu's items.
void TestConsole::findFromTheEditMenu()
{
    openWindow();
    if (QTest::currentTestFailed())
        return;
    const QList<QMenu *> menus = window->menuBar()->findChildren<QMenu *>();
    const auto edit = std::find_if(menus.begin(), menus.end(),
                                   [](QMenu *menu) { return menu->title() == QLatin1String("&Edit"); });
    QVERIFY(edit != menus.end());
    QStringList items;
    for (QAction *action : (*edit)->actions())
        if (!action->isSeparator())
            items << action->text();
    QCOMPARE(items, (QStringList{"&Copy", "Select &All", "&Find...", "Find &Next", "Find &Previous", "C&lear"}));

    press(controlDialog(), "btnRead");
    QVERIFY(settled());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    auto *field = window->consoleView()->findChild<QLineEdit *>();
    QVERIFY(field->isVisible());
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, "I2C START");
    QTest::keyClick(field, Qt::Key_Return);
    QPlainTextEdit *console = window->console();
    const int first = console->textCursor().selectionStart();
    QCOMPARE(console->textCursor().selectedText(), QStringLiteral("I2C START"));
    QTest::keyClick(window, Qt::Key_F3);
    const int second = console->textCursor().selectionStart();
    QVERIFY(second > first);
    QTest::keyClick(window, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(console->textCursor().selectionStart(), first);

    // The selection the user found is what Copy takes.
    const QList<QAction *> actions = (*edit)->actions();
    actions.first()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("I2C START"));
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
