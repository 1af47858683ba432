// The whole road through the minimal host: button, command text, adapter,
// console, dataReady(), dialog. The suite runs on the simulation in-process,
// and again (HMC5843_TEST_LINE set) on simadapter's line, where the tests
// that reach into the simulated chip are skipped.

#include "busadapter.h"
#include "commandline.h"
#include "connectdialog.h"
#include "consoleedit.h"
#include "consoleview.h"
#include "cursorblink.h"
#include "hostsettings.h"
#include "hostwindow.h"
#include "screenfit.h"
#include "statusparts.h"
#include "serialadapter.h"
#include "servedadapter.h"
#include "shard.h"
#include "simulatedadapter.h"
#include "pluginharness.h"
#include "programrun.h"
#include "pluginloading.h"
#include "runevents.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QSerialPort>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyleHints>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// For the tests that reach into the simulated chip, which a line hides.
// An adapter whose own output is the test's to give: the console's text,
// and nothing else, comes from it.
class SpeakingAdapter : public Adapter
{
public:
    SpeakingAdapter() : Adapter(AdapterProfile::simulated()) {}
    void say(const QString &text) { ownOutput(text); }
    void letTimePass(qint64) override {}

protected:
    void transmit(const QString &, Kind) override {}
    QString describe() const override { return QStringLiteral("speaking"); }
};

// An adapter that answers each command when the test says, and how: its
// echo, a line and the prompt.
class AnsweringAdapter : public Adapter
{
public:
    AnsweringAdapter() : Adapter(AdapterProfile::simulated()) {}
    void answer(Outcome outcome, const QString &said = QStringLiteral("ACK"))
    {
        answered(commands.last() + '\n' + said + "\nI2C>", outcome);
        ready();
    }
    // As a line goes: closed, the reply cut short, then the loss said.
    void lose()
    {
        open = false;
        answered(commands.last() + "\nAC", Outcome::Lost);
        dropQueue();
        emit lineLost();
    }
    bool isOpen() const override { return open; }
    void letTimePass(qint64) override {}

    QStringList commands;
    bool open = true;

protected:
    void transmit(const QString &line, Kind) override { commands << line; }
    QString describe() const override { return QStringLiteral("answering"); }
};

// A plug-in that counts what it is told and asks what the test says.
class CountingPlugin : public TollvanePlugin
{
public:
    QString name() const override { return QStringLiteral("Counting"); }
    QString version() const override { return QStringLiteral("1"); }
    int api() const override { return 2; }
    void setBuffer(QPlainTextEdit *) override {}
    void toggled(bool) override {}
    void dataReady() override { ++told; }
    void ask(const QString &command) { emit sendText(command); }
    void askFormat(int format) { emit setFormat(format); }

    int told = 0;
};

// A script file of the test's.
static QString writeScript(const QTemporaryDir &folder, const QByteArray &text)
{
    const QString path = folder.filePath(QStringLiteral("script.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

// What is written on standard error while it lives, until taken.
class StandardError
{
public:
    StandardError()
    {
        std::fflush(stderr);
        if (m_file.open())
            m_saved = ::dup(STDERR_FILENO);
        if (m_saved >= 0)
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardError() { take(); }
    QByteArray take()
    {
        if (m_saved < 0)
            return QByteArray("(not caught)");
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

static bool scriptRuns(const HostWindow &window)
{
    return window.stopScriptAction()->isEnabled();
}

static QToolButton *stopButton(const HostWindow &window)
{
    for (QToolButton *button : window.statusBar()->findChildren<QToolButton *>()) {
        if (button->defaultAction() == window.stopScriptAction())
            return button;
    }
    return nullptr;
}

static QString scriptLine(const HostWindow &window)
{
    return window.statusBar()->findChild<QLabel *>(QStringLiteral("scriptLine"))->text();
}

// An adapter whose line and state are the test's to give, closed and to be
// opened again: a line that could not be opened.
class ClosedLine : public Adapter
{
public:
    ClosedLine(const QString &line, const QString &state)
        : Adapter(AdapterProfile::simulated()), m_line(line), m_state(state)
    {
    }
    bool isOpen() const override { return false; }
    bool canReopen() const override { return true; }
    QString device() const override { return QStringLiteral("/dev/ttyUSB0"); }
    QString lineText() const override { return m_line; }
    void letTimePass(qint64) override {}

protected:
    void transmit(const QString &, Kind) override {}
    QString describe() const override { return m_state; }

private:
    QString m_line;
    QString m_state;
};

#define NEEDS_THE_CHIP()                                                                                      \
    do {                                                                                                      \
        if (line)                                                                                             \
            QSKIP("reaches into the simulated chip");                                                         \
    } while (false)

class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readings_data();
    void readings();
    void registerCheckAfterPowerUp();
    void powerUpMeasurementFirst();
    void switchedOffWhileBoxOpen();
    void chipSilent_data();
    void chipSilent();
    void testAgainAfterReads_data();
    void testAgainAfterReads();
    void decimalDisplay();
    void typedCommandBetweenReadings();
    void offAndOnAgain();
    void closingSwitchesOff();
    void consoleTakesNoTyping();
    void windowFitsItsContents();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void toggleShowsItsState();
    void pluginsOnTheKeyboard();
    void commandHistory();
    void connectTakesWhatWasChosen_data();
    void connectTakesWhatWasChosen();
    void connectEnterTakesWhatIsShown_data();
    void connectEnterTakesWhatIsShown();
    void connectShowsTheWholeMessage_data();
    void connectShowsTheWholeMessage();
    void connectRefusesASpeed_data();
    void connectRefusesASpeed();
    void connectOpensOnTheLineInUse_data();
    void connectOpensOnTheLineInUse();
    void connectListsStableLinks();
    void connectFieldsAnswerTheirKeys_data();
    void connectFieldsAnswerTheirKeys();
    void keyboardGoesToTheCommandLine_data();
    void keyboardGoesToTheCommandLine();
    void cursorRestsWhenNobodyTypes();
    void pluginShortcutFromItsDialog();
    void refusedCommandStays();
    void windowKeysInTheManual();
    void commandHistoryOnceEach();
    void connectRemembersTheLine();
    void connectDialogChoice_data();
    void connectDialogChoice();
    void statusBarShortensAndTells_data();
    void statusBarShortensAndTells();
    void lineUnopenedAtStart();
    void changesOfLineMarked();
    void wheelWakesTheCursor();
    void scrollback_data();
    void scrollback();
    void nineShortcuts();
    void loaderErrors_data();
    void loaderErrors();
    void settingsRemembered();
    void settingsRefused_data();
    void settingsRefused();
    void settingsFileRefused_data();
    void settingsFileRefused();
    void settingsUnwritable();
    void rememberedPlaceFitsTheScreen();
    void timeStampsFromTheViewMenu();
    void scriptInTheWindow();
    void scriptEndings_data();
    void scriptEndings();
    void scriptStops_data();
    void scriptStops();
    void scriptHoldsWhatElseWouldGo();
    void pluginReadDuringAScript();
    void scriptAfterWhatWentBefore();
    void scriptRefused_data();
    void scriptRefused();

private:
    // Presses the dialog's button and lets its command's reply come.
    bool pressAndWait(const char *name);
    // Until the adapter has answered all it was asked.
    bool settled() { return runEventsUntil([this] { return driven->isOpen() && !driven->busy(); }, 10000); }
    QStringList read();
    // A Read, time for the continuous run it starts, and a Read again: what
    // the second shows is the field now.
    QStringList readField();
    // The field in counts at the chip's default gain; on the line,
    // simadapter's fixed one stands in for it.
    void setField(int x, int y, int z) { adapter->chip().setField(x / 1300.0, y / 1300.0, z / 1300.0); }
    QStringList shownFor(const QStringList &inProcess) const
    {
        return line ? QStringList{"130", "-260", "390"} : inProcess;
    }
    QPushButton *button(const char *name) { return controlDialog()->findChild<QPushButton *>(name); }

    DebugLog *log = nullptr;
    QPluginLoader *loader = nullptr;
    BusAdapter *adapter = nullptr;
    SimulatedAdapter *simulated = nullptr;
    // simadapter and the line to it, when the suite runs on a line.
    std::unique_ptr<Served> served;
    std::unique_ptr<SerialAdapter> line;
    Adapter *driven = nullptr;
    HostWindow *window = nullptr;
};

// Nothing here reads or writes the user's settings.
void TestHost::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(!HostSettings::defaultFile().startsWith(
        QStandardPaths::standardLocations(QStandardPaths::HomeLocation).value(0) + QStringLiteral("/.config/")));
}

void TestHost::init()
{
    if (!inThisShard())
        QSKIP("a row of another shard's");
    log = new DebugLog;
    QString error;
    loader = new QPluginLoader;
    TollvanePlugin *plugin = loadTollvanePlugin(*loader, HMC5843_PLUGIN_PATH, &error);
    QVERIFY2(plugin, qPrintable(error));
    adapter = new BusAdapter;
    simulated = new SimulatedAdapter(adapter);
    driven = simulated;
    if (qEnvironmentVariableIsSet("HMC5843_TEST_LINE")) {
        served.reset(new Served({"--field", "0.1,-0.2,0.3"}));
        QVERIFY2(served->path.startsWith("/dev/"), served->path.constData());
        line.reset(new SerialAdapter(QString::fromLocal8Bit(served->path), 115200, AdapterProfile::simulated()));
        QVERIFY2(line->open(&error), qPrintable(error));
        driven = line.get();
    }
    window = new HostWindow(driven, {plugin});
    window->setFixedSize(640, 480);
    window->show();
    QCOMPARE(window->pluginToggle()->text(), QStringLiteral("HMC5843 Plugin 1.0"));
    window->pluginToggle()->setChecked(true);
    QVERIFY(controlDialog());
    QVERIFY(settled());
}

void TestHost::cleanup()
{
    // A row of another shard's had nothing made.
    if (!window)
        return;
    window->pluginToggle()->setChecked(false);
    delete window;
    window = nullptr;
    line.reset();
    served.reset();
    delete simulated;
    delete adapter;
    delete loader->instance();
    delete loader;
    delete log;
}

bool TestHost::pressAndWait(const char *name)
{
    press(controlDialog(), name);
    return settled();
}

QStringList TestHost::read()
{
    if (!pressAndWait("btnRead"))
        return {};
    return ::readings(controlDialog());
}

QStringList TestHost::readField()
{
    read();
    adapter->clock().advance(300);
    return read();
}

void TestHost::readings_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("z");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("zero") << 0 << 0 << 0 << QStringList{"0", "0", "0"};
    QTest::newRow("one and minus one") << 1 << -1 << 1 << QStringList{"1", "-1", "1"};
    QTest::newRow("range ends") << 1300 << -1300 << 1300 << QStringList{"1300", "-1300", "1300"};
    QTest::newRow("mixed signs") << -1000 << 300 << -5 << QStringList{"-1000", "300", "-5"};
    // Beyond a gauss the chip reads -4096, 0xF000, which the dialog shows as is.
    QTest::newRow("overflow") << 1314 << 0 << -1314 << QStringList{"61440", "0", "61440"};
}

void TestHost::readings()
{
    NEEDS_THE_CHIP();
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, z);
    QFETCH(QStringList, shown);

    QCOMPARE(window->statusParts()->whole(),
             QStringLiteral("Format: hex (0) | Mode: I2C (4) | Supply: on | Pull-ups: on"));
    setField(x, y, z);
    QCOMPARE(readField(), shown);
}

void TestHost::registerCheckAfterPowerUp()
{
    BoxCloser closer;
    QVERIFY(pressAndWait("btnTest"));
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].title, QStringLiteral("Test sucessfully realized"));
}

// As on the real chip: the first Read after switching on gets the
// measurement taken at power-up, a later one the field of the moment.
void TestHost::powerUpMeasurementFirst()
{
    NEEDS_THE_CHIP();
    window->pluginToggle()->setChecked(false);
    adapter->setSupply(false);
    setField(100, 200, 300);
    window->pluginToggle()->setChecked(true);
    QVERIFY(settled());
    adapter->clock().advance(1000);
    setField(-5, -6, -7);

    BoxCloser closer;
    QVERIFY(pressAndWait("btnTest"));
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(read(), (QStringList{"100", "200", "300"}));
    adapter->clock().advance(300);
    QCOMPARE(read(), (QStringList{"-5", "-6", "-7"}));
}

// The box opens inside the host's dataReady(); switching off in the box's
// own event loop then deletes the dialog under its feet.
void TestHost::switchedOffWhileBoxOpen()
{
    QPointer<QDialog> dialog = controlDialog();
    BoxCloser closer([this] { window->pluginToggle()->setChecked(false); });
    QVERIFY(pressAndWait("btnTest"));
    QCOMPARE(closer.boxes.size(), 1);
    QVERIFY(dialog.isNull());
}

enum class Fault { SupplyOff, WrongAddress, PullupOff, NoChip, NoChipPullupOff };
Q_DECLARE_METATYPE(Fault)

void TestHost::chipSilent_data()
{
    QTest::addColumn<Fault>("fault");

    QTest::newRow("supply off") << Fault::SupplyOff;
    QTest::newRow("wrong address") << Fault::WrongAddress;
    QTest::newRow("pull-ups off") << Fault::PullupOff;
    // The adapter clocks the transfers on and reads 0xFF, or 0x00 without
    // pull-ups: a plausible reading, were the address's NACK not heeded.
    QTest::newRow("no chip") << Fault::NoChip;
    QTest::newRow("no chip, pull-ups off") << Fault::NoChipPullupOff;
}

void TestHost::chipSilent()
{
    NEEDS_THE_CHIP();
    QFETCH(Fault, fault);

    setField(10, 20, 30);
    QCOMPARE(readField(), (QStringList{"10", "20", "30"}));

    setField(-7, -8, -9);
    switch (fault) {
    case Fault::SupplyOff:
        adapter->setSupply(false);
        break;
    case Fault::WrongAddress:
        adapter->chip().setBusAddress(0x1F);
        break;
    case Fault::PullupOff:
        adapter->setPullup(false);
        break;
    case Fault::NoChip:
        adapter->setChipOnBus(false);
        break;
    case Fault::NoChipPullupOff:
        adapter->setChipOnBus(false);
        adapter->setPullup(false);
        break;
    }
    BoxCloser closer;
    QCOMPARE(readField(), (QStringList{"10", "20", "30"}));
    // The dialog offers Test only before the first Read; the plug-in's slot
    // takes it all the same.
    QVERIFY(QMetaObject::invokeMethod(loader->instance(), "test"));
    QVERIFY(closer.boxes.isEmpty());
}

enum class Between { OneRead, SeveralReads, UnansweredRead };
Q_DECLARE_METATYPE(Between)

void TestHost::testAgainAfterReads_data()
{
    QTest::addColumn<Between>("between");

    QTest::newRow("one Read") << Between::OneRead;
    QTest::newRow("several Reads") << Between::SeveralReads;
    QTest::newRow("a Read left unanswered") << Between::UnansweredRead;
}

// The supply stays on over a switch-off, so the chip keeps its register
// pointer where the Reads left it; the new dialog's Test still finds a
// healthy chip.
void TestHost::testAgainAfterReads()
{
    QFETCH(Between, between);

    BoxCloser closer;
    QVERIFY(pressAndWait("btnTest"));
    QCOMPARE(closer.boxes.size(), 1);
    switch (between) {
    case Between::OneRead:
        read();
        break;
    case Between::SeveralReads:
        for (int i = 0; i < 4; ++i) {
            driven->letTimePass(300);
            read();
        }
        break;
    case Between::UnansweredRead:
        NEEDS_THE_CHIP();
        // The adapter ran it, but the host never called dataReady().
        adapter->execute(readCommand);
        loader->instance()->blockSignals(true);
        QVERIFY(QMetaObject::invokeMethod(loader->instance(), "read"));
        loader->instance()->blockSignals(false);
        break;
    }
    window->pluginToggle()->setChecked(false);
    window->pluginToggle()->setChecked(true);
    QVERIFY(settled());
    QVERIFY(button("btnTest")->isEnabled());
    QVERIFY(pressAndWait("btnTest"));
    QCOMPARE(closer.boxes.size(), 2);
    QCOMPARE(closer.boxes[1].title, QStringLiteral("Test sucessfully realized"));
}

// The plug-in sets the display to hex when it is switched on; the user may
// change it afterwards. Decimal bytes are no reading.
void TestHost::decimalDisplay()
{
    NEEDS_THE_CHIP();
    setField(130, 260, -390);
    adapter->clock().advance(10);
    adapter->setFormat(BusAdapter::DecimalFormat);
    QCOMPARE(read(), (QStringList{"0", "0", "0"}));
    QVERIFY(window->console()->toPlainText().contains("READ: 130 ACK"));

    adapter->setFormat(BusAdapter::HexFormat);
    QCOMPARE(read(), (QStringList{"130", "260", "-390"}));
}

void TestHost::typedCommandBetweenReadings()
{
    setField(1, 2, 3);
    QCOMPARE(readField(), shownFor({"1", "2", "3"}));

    // The identification registers, read by hand.
    QTest::keyClicks(window->commandLine(), "[0x3C 0x0A][0x3D rrr]");
    QTest::keyClick(window->commandLine(), Qt::Key_Return);
    QVERIFY(settled());
    QVERIFY(window->console()->toPlainText().endsWith(
        "READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK\nI2C STOP BIT\nI2C>"));
    QVERIFY(window->commandLine()->text().isEmpty());

    setField(4, 5, 6);
    QCOMPARE(readField(), shownFor({"4", "5", "6"}));
}

void TestHost::offAndOnAgain()
{
    QPointer<QDialog> first = controlDialog();
    window->pluginToggle()->setChecked(false);
    QVERIFY(first.isNull());
    QVERIFY(!controlDialog());

    window->pluginToggle()->setChecked(true);
    QVERIFY(settled());
    QVERIFY(button("btnTest")->isEnabled());
    setField(-1, 0, 1);
    QCOMPARE(readField(), shownFor({"-1", "0", "1"}));
}

// The plug-in is switched off before the window goes, and its dialog with it.
void TestHost::closingSwitchesOff()
{
    QPointer<QDialog> dialog = controlDialog();
    DebugLog::lines().clear();
    QVERIFY(window->close());
    QVERIFY(!window->pluginToggle()->isChecked());
    QVERIFY(dialog.isNull());
    QCOMPARE(DebugLog::lines(), QStringList{"HMC5843::toggled >> checked: false"});
}

// The console is the adapter's record, which the plug-in reads its replies
// from: what the user types there changes none of it.
void TestHost::consoleTakesNoTyping()
{
    setField(1, 2, 3);
    QCOMPARE(readField(), shownFor({"1", "2", "3"}));
    const QString before = window->console()->toPlainText();
    window->console()->setFocus();
    QTest::keyClicks(window->console(), "READ: 0x7F ACK");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete})
        QTest::keyClick(window->console(), key);
    QGuiApplication::clipboard()->setText(QStringLiteral("READ: 0x7F NACK"));
    QTest::keyClick(window->console(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(window->console()->toPlainText(), before);

    setField(4, 5, 6);
    QCOMPARE(readField(), shownFor({"4", "5", "6"}));
}

// The window takes its first size from what it shows in this screen's
// fonts: at any dpi nothing is clipped (CTest runs this at 96 and at 144
// dpi), and the console has 80 columns and 24 lines where the screen has
// room for them; where it has not, the window fills the screen's available
// area and no more.
void TestHost::windowFitsItsContents()
{
    HostWindow fresh(driven, {loadPlugin()});
    fitToScreen(&fresh);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));

    const auto fits = [&fresh](QWidget *widget) {
        const QRect shown(widget->mapTo(&fresh, QPoint(0, 0)), widget->size());
        return fresh.rect().contains(shown) && widget->width() >= widget->sizeHint().width()
               && widget->height() >= widget->sizeHint().height();
    };
    const QRect available = fresh.screen()->availableGeometry();
    // A screen too small for the whole status shortens it.
    const int slack = 8 + fresh.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 16;
    const bool roomy = fresh.width() < available.width() - slack;
    StatusPart *state = fresh.statusParts()->statePart();
    QVERIFY2(fits(state) || (!roomy && state->shown().endsWith(QChar(0x2026))), qPrintable(fresh.statusParts()->whole()));
    QToolBar *toolBar = fresh.findChild<QToolBar *>();
    QVERIFY(fits(toolBar->widgetForAction(fresh.pluginToggle())));
    QVERIFY(fits(fresh.commandLine()));

    QVERIFY2(available.contains(fresh.geometry()), qPrintable(QStringLiteral("%1x%2").arg(fresh.width()).arg(fresh.height())));
    const QFontMetrics metrics = fresh.console()->fontMetrics();
    QVERIFY(fresh.console()->viewport()->width() >= 80 * metrics.horizontalAdvance('0')
            || fresh.width() >= available.width() - slack);
    QVERIFY(fresh.console()->viewport()->height() >= 24 * metrics.lineSpacing()
            || fresh.height() >= available.height() - slack);
}

// At twice the scale on a screen of 1600 by 1000, 800 by 500 as the window
// counts, less a panel: the window and its frame stay on the screen, and
// the status bar and the command line can be seen.
void TestHost::windowFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("at");

    QTest::newRow("1600 by 1000 at scale 2, a panel above") << QRect(0, 24, 800, 476) << QPoint();
    QTest::newRow("a screen to the right, its panel at the foot") << QRect(800, 0, 640, 450) << QPoint();
    QTest::newRow("placed past the screen's right and foot") << QRect(0, 24, 800, 476) << QPoint(1500, 900);
    QTest::newRow("room to spare") << QRect(0, 0, 4000, 3000) << QPoint();
}

void TestHost::windowFitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, at);

    HostWindow fresh(driven, {loadPlugin()});
    if (!at.isNull())
        fresh.move(at);
    fitToScreen(&fresh, available);
    QVERIFY2(available.contains(QRect(fresh.pos(), fresh.size())),
             qPrintable(QStringLiteral("%1x%2 at %3,%4").arg(fresh.width()).arg(fresh.height()).arg(fresh.x()).arg(fresh.y())));
    if (available.width() > 2000) {
        QCOMPARE(fresh.size(), fresh.sizeHint());
        return;
    }
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    for (QWidget *part : {static_cast<QWidget *>(fresh.statusBar()), static_cast<QWidget *>(fresh.commandLine())}) {
        const QRect shown(part->mapTo(&fresh, QPoint(0, 0)), part->size());
        QVERIFY(part->isVisible());
        QVERIFY2(fresh.rect().contains(shown), part->metaObject()->className());
    }
}

// Off, the toggle is still a button, not a label in the tool bar; on, it
// looks pressed in.
void TestHost::toggleShowsItsState()
{
    window->pluginToggle()->setChecked(false);
    QToolBar *toolBar = window->findChild<QToolBar *>();
    QWidget *toggle = toolBar->widgetForAction(window->pluginToggle());
    const QImage off = toggle->grab().toImage();

    // A button of the tool bar's for an action like it, with the same icon
    // and text, drawn flat as tool bars draw their buttons.
    QAction plain(window->pluginToggle()->icon(), window->pluginToggle()->text());
    plain.setCheckable(true);
    QToolButton flat(toolBar);
    flat.setDefaultAction(&plain);
    flat.setToolButtonStyle(toolBar->toolButtonStyle());
    flat.setAutoRaise(true);
    flat.resize(toggle->size());
    QVERIFY(off != flat.grab().toImage());

    window->pluginToggle()->setChecked(true);
    QVERIFY(off != toggle->grab().toImage());
}

// The keyboard alone switches a plug-in on and off: its shortcut, the
// Plugins menu's action, which is the tool bar's, and the switch itself,
// which Tab reaches.
void TestHost::pluginsOnTheKeyboard()
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QAction *toggle = window->pluginToggle();
    const QList<QMenu *> menus = window->menuBar()->findChildren<QMenu *>();
    const auto plugins = std::find_if(menus.begin(), menus.end(),
                                      [](QMenu *menu) { return menu->title() == QLatin1String("&Plugins"); });
    QVERIFY(plugins != menus.end());
    QVERIFY((*plugins)->actions().contains(toggle));
    QCOMPARE(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));

    // The control dialog opened on top; the keys go to the host's window.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    QVERIFY(!toggle->isChecked());
    QVERIFY(!controlDialog());
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    QVERIFY(toggle->isChecked());
    QVERIFY(controlDialog());
    QVERIFY(settled());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // Tab from the command line comes to the switch, and Space flips it.
    QWidget *button = window->findChild<QToolBar *>()->widgetForAction(toggle);
    window->commandLine()->setFocus();
    for (int i = 0; i < 5 && !button->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(!toggle->isChecked());
    QVERIFY(!controlDialog());
}

// Up and Down go through the commands typed, as in a shell; what was being
// typed comes back below the newest.
void TestHost::commandHistory()
{
    QLineEdit *line = window->commandLine();
    for (const char *command : {"[0x3C 0x0A][0x3D r]", "[0x3C 0x0B][0x3D r]"}) {
        QTest::keyClicks(line, command);
        QTest::keyClick(line, Qt::Key_Return);
        QVERIFY(settled());
        QVERIFY(line->text().isEmpty());
    }
    QTest::keyClicks(line, "[0x3C");
    const QStringList expected{"[0x3C 0x0B][0x3D r]", "[0x3C 0x0A][0x3D r]", "[0x3C 0x0A][0x3D r]",
                               "[0x3C 0x0B][0x3D r]", "[0x3C", "[0x3C"};
    const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(line, keys[i]);
        QCOMPARE(line->text(), expected[i]);
    }
    // A command from the history goes out as typed.
    QTest::keyClick(line, Qt::Key_Up);
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(settled());
    QVERIFY(window->console()->toPlainText().endsWith("READ: 0x34 NACK\nI2C STOP BIT\nI2C>"));
}

// A command entered twice in a row is in the history once, and Up or Down
// with a modifier is left to the line edit: the history stays where it is.
void TestHost::commandHistoryOnceEach()
{
    QLineEdit *line = window->commandLine();
    for (const char *command : {"[0x3C 0x0A][0x3D r]", "[0x3C 0x0B][0x3D r]", "[0x3C 0x0B][0x3D r]"}) {
        QTest::keyClicks(line, command);
        QTest::keyClick(line, Qt::Key_Return);
        QVERIFY(settled());
    }
    for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        QTest::keyClick(line, Qt::Key_Up, modifier);
        QCOMPARE(line->text(), QString());
    }
    QTest::keyClick(line, Qt::Key_Up);
    QCOMPARE(line->text(), QStringLiteral("[0x3C 0x0B][0x3D r]"));
    QTest::keyClick(line, Qt::Key_Up);
    QCOMPARE(line->text(), QStringLiteral("[0x3C 0x0A][0x3D r]"));
    QTest::keyClick(line, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(line->text(), QStringLiteral("[0x3C 0x0A][0x3D r]"));
}

// File > Connect, open: the dialog modal over the window.
static QDialog *connectDialog()
{
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}

template<typename T>
static T *field(QDialog *dialog, const char *name)
{
    return dialog ? dialog->findChild<T *>(QLatin1String(name)) : nullptr;
}

// File > Connect hands what was typed and chosen to what makes the
// window's adapters, by Enter as by OK. A line that cannot be opened keeps
// the adapter and the dialog, with what was chosen and why it failed; the
// dialog opens again on the line in use.
void TestHost::connectTakesWhatWasChosen_data()
{
    QTest::addColumn<bool>("enter");
    QTest::addColumn<bool>("opens");

    QTest::newRow("a typed path and Enter") << true << true;
    QTest::newRow("a typed path and OK") << false << true;
    QTest::newRow("a failure, by Enter") << true << false;
    QTest::newRow("a failure, by OK") << false << false;
}

void TestHost::connectTakesWhatWasChosen()
{
    QFETCH(bool, enter);
    QFETCH(bool, opens);

    const QString typed = QStringLiteral("/dev/serial/by-id/usb-adapter-if00");
    const QString error = QStringLiteral("cannot open %1: no such device").arg(typed);
    QList<LineChoice> asked;
    HostWindow lined(simulated, {}, HostWindow::DefaultScrollback, [&](const LineChoice &line, QString *why) {
        asked << line;
        if (opens)
            return std::unique_ptr<Adapter>(new SimulatedAdapter(adapter));
        *why = error;
        return std::unique_ptr<Adapter>();
    });
    lined.setLineChoice({QStringLiteral("/dev/ttyUSB7"), 9600, QString(), {}});
    QVERIFY(lined.connectAction()->isVisible());
    QVERIFY(!window->connectAction()->isVisible());
    lined.show();

    bool kept = false;
    QTimer::singleShot(0, this, [&] {
        QDialog *dialog = connectDialog();
        QVERIFY(dialog);
        // However this ends, the dialog does.
        QTimer::singleShot(20000, dialog, &QDialog::reject);
        auto *port = field<QComboBox>(dialog, "port");
        auto *baud = field<QComboBox>(dialog, "baud");
        QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(baud->currentText(), QStringLiteral("9600"));
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), typed);
        baud->lineEdit()->selectAll();
        QTest::keyClicks(baud->lineEdit(), "57600");
        auto *parity = field<QComboBox>(dialog, "parity");
        parity->setCurrentIndex(parity->findData(QStringLiteral("E")));
        field<QLineEdit>(dialog, "profile")->setText(QStringLiteral("mine.json"));
        if (enter)
            QTest::keyClick(port->lineEdit(), Qt::Key_Return);
        else
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        if (opens)
            return;
        QVERIFY(dialog->isVisible());
        QCOMPARE(field<QLabel>(dialog, "error")->text(), error);
        QVERIFY(field<QLabel>(dialog, "error")->isVisible());
        QCOMPARE(port->currentText(), typed);
        QCOMPARE(baud->currentText(), QStringLiteral("57600"));
        QCOMPARE(parity->currentData().toString(), QStringLiteral("E"));
        QCOMPARE(field<QLineEdit>(dialog, "profile")->text(), QStringLiteral("mine.json"));
        kept = true;
        dialog->reject();
    });
    lined.connectAction()->trigger();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].port, typed);
    QCOMPARE(asked[0].baud, 57600);
    QCOMPARE(asked[0].profileFile, QStringLiteral("mine.json"));
    QCOMPARE(asked[0].settings.parity, QSerialPort::EvenParity);
    QCOMPARE(asked[0].settings.frame(), QStringLiteral("8E1"));
    QCOMPARE(lined.adapter() != simulated, opens);
    QCOMPARE(kept, !opens);
    if (!opens) {
        QCOMPARE(lined.statusBar()->currentMessage(), error);
        // The failure is said until the next thing the user does.
        QTest::keyClicks(lined.commandLine(), "format 0");
        QTest::keyClick(lined.commandLine(), Qt::Key_Return);
        QVERIFY(runEventsUntil([this] { return !simulated->busy(); }, 10000));
        QCOMPARE(lined.statusBar()->currentMessage(), QString());
    }

    // Opened again, the dialog shows the line in use.
    QString shownPort;
    QString shownBaud;
    QTimer::singleShot(0, this, [&] {
        QDialog *dialog = connectDialog();
        QVERIFY(dialog);
        shownPort = field<QComboBox>(dialog, "port")->currentText();
        shownBaud = field<QComboBox>(dialog, "baud")->currentText();
        dialog->reject();
    });
    lined.connectAction()->trigger();
    QCOMPARE(shownPort, opens ? typed : QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(shownBaud, opens ? QStringLiteral("57600") : QStringLiteral("9600"));
}

// Enter connects to what the Port field shows, however its text came to be
// selected or completed: the field's completer once took Enter on a text
// selected whole for a completion, and put the first port listed there.
void TestHost::connectEnterTakesWhatIsShown_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("opened");

    QTest::newRow("untouched") << "untouched" << "/dev/ttyUSB7";
    QTest::newRow("selected whole, Ctrl+A") << "Ctrl+A" << "/dev/ttyUSB7";
    QTest::newRow("selected whole, Alt+P") << "Alt+P" << "/dev/ttyUSB7";
    QTest::newRow("typed, completed inline") << "complete" << "/dev/ttyACM9";
    QTest::newRow("typed past a completion") << "type" << "/dev/ttyAX";
}

void TestHost::connectEnterTakesWhatIsShown()
{
    QFETCH(QString, how);
    QFETCH(QString, opened);

    QStringList asked;
    HostWindow lined(simulated, {}, HostWindow::DefaultScrollback, [&](const LineChoice &line, QString *) {
        asked << line.port;
        return std::unique_ptr<Adapter>(new SimulatedAdapter(adapter));
    });
    lined.setLineChoice({QStringLiteral("/dev/ttyUSB7"), 115200, QString(), {}});
    lined.show();
    QString shown;
    QTimer::singleShot(0, this, [&] {
        QDialog *dialog = connectDialog();
        QVERIFY(dialog);
        QTimer::singleShot(20000, dialog, &QDialog::reject);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        auto *port = field<QComboBox>(dialog, "port");
        // As a machine lists its ports: the first with no description.
        port->insertItem(0, QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS0"));
        port->insertItem(1, QStringLiteral("/dev/ttyACM9, Virtual adapter"), QStringLiteral("/dev/ttyACM9"));
        port->setEditText(QStringLiteral("/dev/ttyUSB7"));
        QLineEdit *edit = port->lineEdit();
        // The keys go where the keyboard is, as a user's do.
        const auto focused = [] { return QApplication::focusWidget(); };
        if (how == QLatin1String("Alt+P")) {
            field<QLineEdit>(dialog, "profile")->setFocus();
            QTest::keyClick(dialog, 'p', Qt::AltModifier);
        } else {
            port->setFocus();
            if (how != QLatin1String("untouched"))
                QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
        }
        QVERIFY2(focused() == port || focused() == edit, focused() ? focused()->metaObject()->className() : "nothing");
        QCOMPARE(edit->selectedText(), how == QLatin1String("untouched") ? QString() : edit->text());
        if (how == QLatin1String("complete"))
            QTest::keyClicks(focused(), "/dev/ttyA");
        if (how == QLatin1String("type")) {
            QTest::keyClicks(focused(), "/dev/ttyA");
            QTest::keyClick(focused(), Qt::Key_Delete);
            QTest::keyClicks(focused(), "X");
        }
        shown = edit->text();
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    lined.connectAction()->trigger();
    QVERIFY2(!shown.isEmpty(), "the dialog was not driven");
    QCOMPARE(asked, QStringList{opened});
    QVERIFY2(shown == opened || shown.startsWith(opened + ','), qPrintable(shown));
}

// A message of two lines, or one too long for a line, shows whole: the
// dialog grows to hold it.
void TestHost::connectShowsTheWholeMessage_data()
{
    QTest::addColumn<QString>("message");

    QTest::newRow("who holds the line, and where") << QStringLiteral(
        "cannot open /dev/serial/by-id/usb-Example_Corp_Bus_Adapter_A50285BI-if00-port0: in use by picocom (PID 4242)");
    QTest::newRow("two lines") << QStringLiteral("cannot open /dev/ttyUSB0: in use by picocom\n(PID 4242)");
    QTest::newRow("many lines") << QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh");
}

void TestHost::connectShowsTheWholeMessage()
{
    QFETCH(QString, message);

    ConnectDialog dialog({QStringLiteral("/dev/ttyUSB0"), 115200, QString(), {}},
                         [&message](const LineChoice &, QString *error) {
                             *error = message;
                             return false;
                         });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    auto *error = field<QLabel>(&dialog, "error");
    QCOMPARE(error->text(), message);
    QVERIFY(runEventsUntil([&] { return error->isVisible() && error->height() > 0; }, 5000));
    const QRect shown(error->mapTo(&dialog, QPoint(0, 0)), error->size());
    QVERIFY2(dialog.rect().contains(shown), qPrintable(QStringLiteral("%1 in %2").arg(error->height()).arg(dialog.height())));
    QVERIFY2(error->height() >= error->heightForWidth(error->width()),
             qPrintable(QStringLiteral("%1 for %2").arg(error->height()).arg(error->heightForWidth(error->width()))));
    // The buttons stay below it, in the dialog.
    QWidget *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(dialog.rect().contains(QRect(buttons->mapTo(&dialog, QPoint(0, 0)), buttons->size())));
    QVERIFY(buttons->mapTo(&dialog, QPoint(0, 0)).y() >= shown.bottom());
}

// A speed out of range is said, and nothing is opened.
void TestHost::connectRefusesASpeed_data()
{
    QTest::addColumn<QString>("speed");

    QTest::newRow("0") << "0";
    QTest::newRow("none") << "";
}

void TestHost::connectRefusesASpeed()
{
    QFETCH(QString, speed);

    int asked = 0;
    ConnectDialog dialog({QStringLiteral("/dev/ttyUSB0"), 115200, QString(), {}}, [&asked](const LineChoice &, QString *) {
        ++asked;
        return true;
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *baud = field<QComboBox>(&dialog, "baud");
    baud->lineEdit()->selectAll();
    QTest::keyClick(baud->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(baud->lineEdit(), speed);
    QCOMPARE(baud->currentText(), speed);
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(asked, 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(field<QLabel>(&dialog, "error")->text(), QStringLiteral("The speed is a whole number of baud from 1 to 4000000."));
}

// The dialog opens on the line in use: each list at its value, a speed the
// list lacks put in its place in the order.
void TestHost::connectOpensOnTheLineInUse_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("flow");

    QTest::newRow("the default") << 115200 << "8N1" << "none";
    QTest::newRow("a standard speed, 7E2, RTS/CTS") << 9600 << "7E2" << "hardware";
    QTest::newRow("a speed the list lacks, 5M2, XON/XOFF") << 250000 << "5M2" << "software";
}

void TestHost::connectOpensOnTheLineInUse()
{
    QFETCH(qint32, baud);
    QFETCH(QString, frame);
    QFETCH(QString, flow);

    LineChoice current{QStringLiteral("/dev/ttyUSB7"), baud, QString(), {}};
    QVERIFY(LineSettings::parseFrame(frame, &current.settings));
    QVERIFY(LineSettings::parseFlow(flow, &current.settings));
    ConnectDialog dialog(current);
    auto *speeds = field<QComboBox>(&dialog, "baud");
    // The list itself is at the speed, not only its text.
    QCOMPARE(speeds->itemText(speeds->currentIndex()), QString::number(baud));
    for (int i = 1; i < speeds->count(); ++i)
        QVERIFY(speeds->itemText(i - 1).toInt() < speeds->itemText(i).toInt());
    const LineChoice shown = dialog.choice();
    QCOMPARE(shown.port, current.port);
    QCOMPARE(shown.baud, baud);
    QVERIFY(shown.settings == current.settings);
    QCOMPARE(shown.settings.frame(), frame);
    QCOMPARE(LineSettings::flowName(shown.settings.flow), flow);
    // Room for a path of 40 characters, however short the one in use.
    auto *port = field<QComboBox>(&dialog, "port");
    QVERIFY(port->sizeHint().width() >= 40 * port->fontMetrics().horizontalAdvance(QLatin1Char('x')));
}

// The links in /dev/serial/by-id are offered too, each shown whole beside
// the device it leads to; the one chosen is opened by its link's name.
void TestHost::connectListsStableLinks()
{
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString device = byId.filePath(QStringLiteral("ttyUSB3"));
    QFile stand(device);
    QVERIFY(stand.open(QIODevice::WriteOnly));
    const QString name = byId.filePath(
        QStringLiteral("usb-Example_Corp_Bus_Adapter_with_a_long_name_A50285BI0123456789-if00-port0"));
    QVERIFY(QFile::link(device, name));
    QVERIFY(QFile::link(byId.filePath(QStringLiteral("gone")), byId.filePath(QStringLiteral("usb-unplugged"))));

    ConnectDialog dialog(LineChoice{}, {}, nullptr, byId.path());
    auto *port = field<QComboBox>(&dialog, "port");
    const int at = port->findData(name);
    QVERIFY(at >= 0);
    QVERIFY2(port->itemText(at).contains(name) && port->itemText(at).contains(device), qPrintable(port->itemText(at)));
    QCOMPARE(port->findText(QStringLiteral("usb-unplugged"), Qt::MatchContains), -1);
    // Room asked for the whole of it, which a screen as small as the
    // offscreen one's may not give.
    QVERIFY(port->sizeHint().width() > port->fontMetrics().horizontalAdvance(port->itemText(at)));
    port->setCurrentIndex(at);
    QCOMPARE(dialog.choice().port, name);
}

// Each field of Connect answers Alt and its label's underlined letter.
void TestHost::connectFieldsAnswerTheirKeys_data()
{
    QTest::addColumn<char>("key");
    QTest::addColumn<QString>("field");

    QTest::newRow("Port") << 'p' << "port";
    QTest::newRow("Speed") << 's' << "baud";
    QTest::newRow("Data bits") << 'd' << "dataBits";
    QTest::newRow("Parity") << 'a' << "parity";
    QTest::newRow("Stop bits") << 't' << "stopBits";
    QTest::newRow("Flow control") << 'f' << "flow";
    QTest::newRow("Adapter profile") << 'r' << "profile";
}

void TestHost::connectFieldsAnswerTheirKeys()
{
    QFETCH(char, key);
    QFETCH(QString, field);

    ConnectDialog dialog(LineChoice{});
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget *wanted = dialog.findChild<QWidget *>(field);
    QVERIFY(wanted);
    // From another field, the last, so that each key moves the keyboard.
    dialog.findChild<QWidget *>(field == QLatin1String("profile") ? "port" : "profile")->setFocus();
    QTest::keyClick(&dialog, key, Qt::AltModifier);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus == wanted || wanted->isAncestorOf(focus), focus ? focus->metaObject()->className() : "nothing");
}

// The keyboard is the command line's when the window opens, comes back to
// it with its key, and after the tool bar's switch is flipped by Space or a
// click: what is typed next, spaces and all, is a command, and the switch
// stays as it was.
// A focused field's cursor blinks while keys come, stops a while after the
// last, shown, and blinks again at the next key; a cursor set not to blink
// stays so.
void TestHost::cursorRestsWhenNobodyTypes()
{
    QStyleHints *hints = QGuiApplication::styleHints();
    const int blinkMs = hints->cursorFlashTime();
    QVERIFY(blinkMs > 0);
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&field));
    {
        QSignalSpy flashes(hints, &QStyleHints::cursorFlashTimeChanged);
        QElapsedTimer clock;
        clock.start();
        CursorBlink blink(300);
        QTRY_VERIFY(blink.resting());
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(hints->cursorFlashTime(), 0);
        QCOMPARE(flashes.count(), 1);

        // A key while resting blinks again at once, and rests anew a while
        // after it.
        QTest::keyClick(&field, Qt::Key_A);
        QVERIFY(!blink.resting());
        QCOMPARE(hints->cursorFlashTime(), blinkMs);
        QCOMPARE(field.text(), QStringLiteral("a"));
        clock.restart();
        QTRY_VERIFY(blink.resting());
        QVERIFY(clock.elapsed() >= 300);
        // A click too.
        QTest::mouseClick(&field, Qt::LeftButton);
        QCOMPARE(hints->cursorFlashTime(), blinkMs);
        QTRY_VERIFY(blink.resting());
    }
    // Gone, it leaves the cursor blinking.
    QCOMPARE(hints->cursorFlashTime(), blinkMs);

    hints->setCursorFlashTime(0);
    {
        CursorBlink blink(100);
        QTest::qWait(300);
        QVERIFY(!blink.resting());
        QTest::keyClick(&field, Qt::Key_B);
        QCOMPARE(hints->cursorFlashTime(), 0);
    }
    QCOMPARE(hints->cursorFlashTime(), 0);
    hints->setCursorFlashTime(blinkMs);
}

void TestHost::keyboardGoesToTheCommandLine_data()
{
    QTest::addColumn<QString>("before");

    QTest::newRow("the window opened") << "open";
    QTest::newRow("Ctrl+K from the console") << "key";
    QTest::newRow("the switch flipped by Space") << "space";
    QTest::newRow("the switch clicked") << "click";
}

void TestHost::keyboardGoesToTheCommandLine()
{
    QFETCH(QString, before);

    std::unique_ptr<HostWindow> fresh;
    HostWindow *shown = window;
    if (before == QLatin1String("open")) {
        window->pluginToggle()->setChecked(false);
        fresh.reset(new HostWindow(driven, {}));
        shown = fresh.get();
        shown->show();
    }
    shown->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown));
    QAction *toggle = fresh ? nullptr : window->pluginToggle();
    QWidget *button = toggle ? shown->findChild<QToolBar *>()->widgetForAction(toggle) : nullptr;
    if (before == QLatin1String("key")) {
        shown->console()->setFocus();
        QTest::keyClick(shown, Qt::Key_K, Qt::ControlModifier);
    } else if (before == QLatin1String("space")) {
        shown->commandLine()->setFocus();
        for (int i = 0; i < 5 && !button->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(!toggle->isChecked());
    } else if (before == QLatin1String("click")) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
    }
    QVERIFY(QTest::qWaitForWindowActive(shown));
    const bool on = toggle && toggle->isChecked();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus == shown->commandLine(), focus ? focus->metaObject()->className() : "nothing");
    QTest::keyClicks(focus, " [0x3C 0x0A]");
    QCOMPARE(shown->commandLine()->text(), QStringLiteral(" [0x3C 0x0A]"));
    QCOMPARE(toggle && toggle->isChecked(), on);
    shown->commandLine()->clear();
}

// Ctrl+1 switches the plug-in off from its own dialog, too.
void TestHost::pluginShortcutFromItsDialog()
{
    QDialog *dialog = controlDialog();
    QVERIFY(dialog);
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(dialog, Qt::Key_1, Qt::ControlModifier);
    QVERIFY(!window->pluginToggle()->isChecked());
    QVERIFY(!controlDialog());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    QVERIFY(window->pluginToggle()->isChecked());
    QVERIFY(settled());
}

// A command the adapter refused comes back into the empty line, to be put
// right; one it took is gone from there.
void TestHost::refusedCommandStays()
{
    NEEDS_THE_CHIP();
    QLineEdit *line = window->commandLine();
    QTest::keyClicks(line, "format 7");
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(settled());
    QCOMPARE(line->text(), QStringLiteral("format 7"));
    QVERIFY(window->console()->toPlainText().contains("format 7"));
    line->clear();
    QTest::keyClicks(line, "format 1");
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(settled());
    QVERIFY(line->text().isEmpty());
}

// minihost(1) lists every key of the window's.
void TestHost::windowKeysInTheManual()
{
    QFile page(QStringLiteral(SOURCE_DIR "/packaging/minihost.1.in"));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString source = QString::fromUtf8(page.readAll()).section(QStringLiteral("\n.SH KEYS\n"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QVERIFY(!source.isEmpty());
    const QList<QAction *> actions = window->findChildren<QAction *>();
    QStringList keys;
    for (const QAction *action : actions) {
        for (const QKeySequence &key : action->shortcuts())
            keys << key.toString(QKeySequence::PortableText);
    }
    QVERIFY(keys.contains(QStringLiteral("Ctrl+K")));
    for (const QString &key : std::as_const(keys))
        QVERIFY2(source.contains(".B " + key) || source.contains("\\fB" + key), qPrintable(key));
}

// A line that was made is the one File > Connect offers next.
void TestHost::connectRemembersTheLine()
{
    BusAdapter otherBus;
    HostWindow lined(simulated, {}, HostWindow::DefaultScrollback, [&otherBus](const LineChoice &, QString *) {
        return std::unique_ptr<Adapter>(new SimulatedAdapter(&otherBus));
    });
    lined.setLineChoice({QStringLiteral("/dev/ttyUSB7"), 9600, QString(), {}});
    QTimer::singleShot(0, this, [] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QComboBox *>(QStringLiteral("port"))->setCurrentText(QStringLiteral("/dev/ttyUSB1"));
        dialog->findChild<QComboBox *>(QStringLiteral("baud"))->setCurrentText(QStringLiteral("19200"));
        dialog->findChild<QLineEdit *>(QStringLiteral("profile"))->setText(QStringLiteral("mine.json"));
        dialog->accept();
    });
    lined.connectAction()->trigger();
    QVERIFY(lined.adapter() != simulated);

    QStringList offered;
    QTimer::singleShot(0, this, [&offered] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        offered << dialog->findChild<QComboBox *>(QStringLiteral("port"))->currentText()
                << dialog->findChild<QComboBox *>(QStringLiteral("baud"))->currentText()
                << dialog->findChild<QLineEdit *>(QStringLiteral("profile"))->text();
        dialog->reject();
    });
    lined.connectAction()->trigger();
    QCOMPARE(offered, (QStringList{"/dev/ttyUSB1", "19200", "mine.json"}));
}

void TestHost::connectDialogChoice_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("chosenPort");
    QTest::addColumn<QString>("chosenProfile");

    // An empty port: the first port listed, as the dialog lists one with a
    // description, is chosen.
    const QString listed = QStringLiteral("/dev/ttyACM9");
    QTest::newRow("the first port listed") << QString() << QString() << listed << QString();
    QTest::newRow("a path typed, spaces around it") << "  /dev/ttyUSB3 " << QString() << "/dev/ttyUSB3" << QString();
    QTest::newRow("a profile, spaces around it") << "/dev/ttyUSB3" << " /tmp/mine.json  " << "/dev/ttyUSB3"
                                                 << "/tmp/mine.json";
}

// What the Connect dialog hands on is a device and a profile file as they
// are named, not as the list shows them or as they were typed.
void TestHost::connectDialogChoice()
{
    QFETCH(QString, port);
    QFETCH(QString, profile);
    QFETCH(QString, chosenPort);
    QFETCH(QString, chosenProfile);

    ConnectDialog dialog({QStringLiteral("/dev/ttyUSB7"), 9600, QString(), {}});
    auto *ports = dialog.findChild<QComboBox *>(QStringLiteral("port"));
    QVERIFY(ports);
    ports->insertItem(0, QStringLiteral("/dev/ttyACM9, Virtual adapter, serial number 7"), QStringLiteral("/dev/ttyACM9"));
    if (port.isEmpty())
        ports->setCurrentIndex(0);
    else
        ports->setCurrentText(port);
    dialog.findChild<QLineEdit *>(QStringLiteral("profile"))->setText(profile);
    QCOMPARE(dialog.choice().port, chosenPort);
    QCOMPARE(dialog.choice().baud, 9600);
    QCOMPARE(dialog.choice().profileFile, chosenProfile);
}

// The status bar's parts and its messages are never cut: at the window's
// first size they show whole, and where the window is made narrower each is
// shortened with "…", whole as its tool tip. The loss's message says what
// happens next.
void TestHost::statusBarShortensAndTells_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("next");

    QTest::newRow("Reconnect by hand") << false << "; Ctrl+R opens the line again";
    QTest::newRow("Reconnect automatically") << true << "; minihost waits for the device to come back";
}

void TestHost::statusBarShortensAndTells()
{
    QFETCH(bool, automatic);
    QFETCH(QString, next);

    const QString line = QStringLiteral("Line /dev/ttyUSB0, 115200 baud 8N1");
    const QString state = QStringLiteral("Sent: format 0, mode 4, supply on, pullup on");
    const QString why = QStringLiteral("cannot open /dev/ttyUSB0: in use by picocom (PID 4242)");
    ClosedLine closed(line, state);
    HostWindow lost(&closed, {loadPlugin()});
    lost.setAutoReconnect(automatic);
    lost.holdLost(why);
    fitToScreen(&lost);
    lost.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lost));
    StatusParts *status = lost.statusParts();
    QCOMPARE(status->currentMessage(), why + next);
    // Whole, where the screen gives the window the width it asks for.
    const int room = lost.screen()->availableGeometry().width() - 40;
    QVERIFY2(status->shownMessage() == why + next || (lost.width() >= room && lost.width() < status->sizeHint().width()),
             qPrintable(QStringLiteral("%1 wide of %2 asked").arg(lost.width()).arg(status->sizeHint().width())));
    QCOMPARE(status->toolTip(), why + next);
    QVERIFY2(lost.console()->toPlainText().contains("(" + why + ")\n"), qPrintable(lost.console()->toPlainText()));
    QVERIFY(lost.reconnectAction()->isEnabled());
    // The other mode, chosen while the line is lost, is said at once.
    lost.setAutoReconnect(!automatic);
    QVERIFY(!status->currentMessage().endsWith(next));
    lost.setAutoReconnect(automatic);

    // The message gone, the parts show, whole.
    status->clearMessage();
    for (StatusPart *part : {status->linePart(), status->statePart()}) {
        QVERIFY(part->isVisible());
        QVERIFY2(part->shown() == part->text() || lost.width() >= room, qPrintable(part->shown()));
        QCOMPARE(part->toolTip(), part->text());
    }
    QCOMPARE(status->whole(), line + " | " + state);

    // Narrow, each shortened, whole as its tool tip.
    lost.holdLost(why);
    lost.resize(lost.minimumSizeHint().width(), lost.height());
    QVERIFY(runEventsUntil([&] { return lost.width() < 400; }, 5000));
    QVERIFY2(status->shownMessage().endsWith(QChar(0x2026)), qPrintable(status->shownMessage()));
    QVERIFY(status->shownMessage().size() < status->currentMessage().size());
    QCOMPARE(status->toolTip(), why + next);
    status->clearMessage();
    for (StatusPart *part : {status->linePart(), status->statePart()}) {
        QVERIFY2(part->shown().endsWith(QChar(0x2026)), qPrintable(part->shown()));
        QCOMPARE(part->toolTip(), part->text());
    }
}

// A line that cannot be opened at start is held as lost: the reason in the
// console and the status bar, Reconnect at hand, and once its holder lets
// go, Reconnect opens it.
void TestHost::lineUnopenedAtStart()
{
    Served served;
    QVERIFY2(served.path.startsWith("/dev/"), served.path.constData());
    const QString device = QString::fromLocal8Bit(served.path);
    auto holder = std::make_unique<SerialAdapter>(device, 115200, AdapterProfile::simulated());
    QString error;
    QVERIFY2(holder->open(&error), qPrintable(error));
    SerialAdapter held(device, 115200, AdapterProfile::simulated());
    QVERIFY(!held.open(&error));
    QVERIFY2(error.contains("in use by"), qPrintable(error));

    HostWindow lost(&held, {}, HostWindow::DefaultScrollback, [](const LineChoice &, QString *) { return nullptr; });
    lost.setLineChoice({device, 115200, QString(), {}});
    lost.holdLost(error);
    QVERIFY(lost.connectAction()->isVisible());
    QVERIFY(lost.connectAction()->isEnabled());
    QVERIFY(lost.reconnectAction()->isEnabled());
    QCOMPARE(lost.statusBar()->currentMessage(), error + "; Ctrl+R opens the line again");
    QVERIFY(lost.console()->toPlainText().contains(error));

    holder.reset();
    lost.reconnectAction()->trigger();
    QVERIFY(held.isOpen());
    QVERIFY(runEventsUntil([&] { return !held.busy(); }, 10000));
    QCOMPARE(lost.statusBar()->currentMessage(), QString());
    QVERIFY(!lost.reconnectAction()->isEnabled());
    QVERIFY2(lost.console()->toPlainText().endsWith("HiZ>"), qPrintable(lost.console()->toPlainText()));
}

// Every turn to another adapter, or to the same line anew, is marked in the
// console on a line of its own: prompts never run together unexplained.
void TestHost::changesOfLineMarked()
{
    Served served;
    QVERIFY2(served.path.startsWith("/dev/"), served.path.constData());
    const QString device = QString::fromLocal8Bit(served.path);
    BusAdapter otherBus;
    HostWindow lined(simulated, {}, HostWindow::DefaultScrollback, [&](const LineChoice &line, QString *error) {
        if (line.port.isEmpty())
            return std::unique_ptr<Adapter>(new SimulatedAdapter(&otherBus));
        auto made = std::make_unique<SerialAdapter>(line.port, line.baud, AdapterProfile::simulated());
        made->setLineSettings(line.settings);
        return made->open(error) ? std::unique_ptr<Adapter>(std::move(made)) : std::unique_ptr<Adapter>();
    });
    QVERIFY(lined.runCommand(QStringLiteral("format 0")));
    QVERIFY(runEventsUntil([this] { return !simulated->busy(); }, 10000));
    const QString simulation = QStringLiteral("(the simulation opened here)");
    const QString onLine = QStringLiteral("(the line %1 at 57600 baud 7E1 opened here)").arg(device);
    const auto console = [&lined] { return lined.console()->toPlainText(); };

    QVERIFY(lined.connectLine({QString(), 115200, QString(), {}}));
    QVERIFY(runEventsUntil([&] { return !lined.adapter()->busy(); }, 10000));
    QVERIFY2(console().contains(">\n" + simulation + "\nHiZ>"), qPrintable(console().replace('\n', '|')));
    LineSettings frame;
    QVERIFY(LineSettings::parseFrame(QStringLiteral("7E1"), &frame));
    QString error;
    QVERIFY2(lined.connectLine({device, 57600, QString(), frame}, &error), qPrintable(error));
    QVERIFY(runEventsUntil([&] { return !lined.adapter()->busy(); }, 10000));
    QVERIFY2(console().contains("\n" + onLine + "\n"), qPrintable(console()));
    // The same line again.
    QVERIFY2(lined.connectLine({device, 57600, QString(), frame}, &error), qPrintable(error));
    QVERIFY(runEventsUntil([&] { return !lined.adapter()->busy(); }, 10000));
    QCOMPARE(console().count(onLine), 2);
    QVERIFY2(!console().contains("HiZ>HiZ>"), qPrintable(console()));
}

// Resting cursors blink again at a turn of the wheel, as at a key.
void TestHost::wheelWakesTheCursor()
{
    QStyleHints *hints = QGuiApplication::styleHints();
    const int blinkMs = hints->cursorFlashTime();
    QVERIFY(blinkMs > 0);
    QPlainTextEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    CursorBlink blink(200);
    QTRY_VERIFY(blink.resting());
    QCOMPARE(hints->cursorFlashTime(), 0);
    QWheelEvent wheel(QPointF(5, 5), QPointF(field.mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(field.viewport(), &wheel);
    QVERIFY(!blink.resting());
    QCOMPARE(hints->cursorFlashTime(), blinkMs);
}

void TestHost::scrollback_data()
{
    QTest::addColumn<int>("lineBreaks");
    QTest::addColumn<bool>("endsWithBreak");

    // About the console's bound of 100 lines, in one text.
    for (const int breaks : {50, 99, 100, 101, 250}) {
        QTest::addRow("%d line breaks, ending at a prompt", breaks) << breaks << false;
        QTest::addRow("%d line breaks, the last at the end", breaks) << breaks << true;
    }
}

// The console keeps the newest lines of all the adapter said, as a terminal
// of that many lines would, however the text comes: never a line glued onto
// another, never one lost or doubled.
void TestHost::scrollback()
{
    QFETCH(int, lineBreaks);
    QFETCH(bool, endsWithBreak);

    const int keep = 100;
    SpeakingAdapter speaking;
    HostWindow console(&speaking, {}, keep);
    const QString before = "HiZ>format 0\nFormat: hex (0)\nHiZ>";
    speaking.say(before);
    QString text = "[0x3C 0x0A][0x3D r]\n";
    for (int i = 1; i < lineBreaks; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    text += endsWithBreak ? QString() : QStringLiteral("I2C>");
    QCOMPARE(text.count('\n'), lineBreaks);
    speaking.say(text);

    const QStringList all = (before + text).split('\n');
    const QString expected = all.mid(qMax(0, int(all.size()) - keep)).join('\n');
    QCOMPARE(console.console()->toPlainText(), expected);
    QCOMPARE(console.console()->blockCount(), qMin(keep, int(all.size())));
}

// Ctrl+1 to Ctrl+9 switch the first nine plug-ins; a tenth has no key.
void TestHost::nineShortcuts()
{
    auto *plugin = qobject_cast<TollvanePlugin *>(loader->instance());
    QVERIFY(plugin);
    QList<TollvanePlugin *> plugins;
    for (int i = 0; i < 10; ++i)
        plugins << plugin;
    HostWindow many(simulated, plugins);
    for (int i = 0; i < 9; ++i)
        QCOMPARE(many.pluginToggle(i)->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
    QCOMPARE(many.pluginToggle(9)->shortcut(), QKeySequence());
}

void TestHost::loaderErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    static QTemporaryDir dir;
    const QString text = dir.filePath("notes.so");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
    file.close();

    QTest::newRow("missing file") << dir.filePath("missing.so") << "no such file";
    QTest::newRow("not a plug-in") << text << "not an ELF object, so not a library";
    QTest::newRow("another interface") << STRAY_OTHER_PATH
                                       << "a plug-in for another interface (org.example.Other/1.0)";
    QTest::newRow("not the interface") << STRAY_NOTINTERFACE_PATH << "is not a TollvanePlugin";
}

void TestHost::loaderErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    QPluginLoader other;
    QString error;
    QCOMPARE(loadTollvanePlugin(other, path, &error), nullptr);
    QVERIFY(!other.isLoaded());
    QVERIFY2(error.startsWith(path + ": ") && error.contains(reason), qPrintable(error));
    QVERIFY(!error.contains('\n'));

    const ProgramRun host = runProgram(MINIHOST_PATH, {"--plugin", path, "--demo"});
    QVERIFY(host.finished);
    QCOMPARE(host.exitCode, 1);
    QVERIFY2(host.err.contains("minihost: passed over " + error), qPrintable(host.err));
}

// What the window has at the end comes back at the next start: the line,
// automatic reconnect, time stamps, its size and place and the newest
// commands.
void TestHost::settingsRemembered()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("minihost/minihost.conf"));
    SpeakingAdapter speaking;
    LineChoice chosen{QStringLiteral("/dev/serial/by-id/usb-Maker_Adapter-if00"), 9600,
                      QStringLiteral("/home/me/my adapter.json"), {}};
    QVERIFY(LineSettings::parseFrame(QStringLiteral("7E2"), &chosen.settings));
    QVERIFY(LineSettings::parseFlow(QStringLiteral("hardware"), &chosen.settings));
    QStringList typed;
    for (int i = 0; i < 150; ++i)
        typed << QStringLiteral("[0x3C %1], \"; a=b").arg(i);
    QPoint position;
    QSize size;
    {
        HostWindow first(&speaking, {});
        first.setLineChoice(chosen);
        first.setAutoReconnect(true);
        first.timeStampsAction()->setChecked(true);
        qobject_cast<CommandLine *>(first.commandLine())->setHistory(typed);
        first.move(12, 34);
        position = first.geometry().topLeft();
        size = first.size();
        HostSettings settings(file);
        QCOMPARE(settings.load(), QStringList());
        settings.keep(first);
        QString error;
        QVERIFY2(settings.save(&error), qPrintable(error));
    }
    HostSettings settings(file);
    QCOMPARE(settings.load(), QStringList());
    QVERIFY(settings.line);
    QCOMPARE(settings.line->port, chosen.port);
    QCOMPARE(settings.line->baud, chosen.baud);
    QCOMPARE(settings.line->profileFile, chosen.profileFile);
    QVERIFY(settings.line->settings == chosen.settings);
    QCOMPARE(settings.history, typed.mid(50));
    QCOMPARE(settings.position, std::optional<QPoint>(position));
    QCOMPARE(settings.size, std::optional<QSize>(size));

    HostWindow second(&speaking, {});
    settings.restore(&second);
    QVERIFY(second.autoReconnectAction()->isChecked());
    QVERIFY(second.timeStampsAction()->isChecked());
    QVERIFY(second.consoleView()->showsTimeStamps());
    QCOMPARE(qobject_cast<CommandLine *>(second.commandLine())->history(), typed.mid(50));
    QTest::keyClick(second.commandLine(), Qt::Key_Up);
    QCOMPARE(second.commandLine()->text(), typed.last());
    QCOMPARE(second.geometry().topLeft(), position);
    QCOMPARE(second.lineChoice().port, chosen.port);
    QCOMPARE(second.lineChoice().baud, chosen.baud);
    // File > Connect offers the line the command line gave over it.
    HostWindow given(&speaking, {});
    settings.restore(&given, LineChoice{QStringLiteral("/dev/ttyACM0"), 57600, QString(), {}});
    QCOMPARE(given.lineChoice().port, QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(given.lineChoice().baud, 57600);

    // The simulation in use forgets no line; one left for it stays.
    HostSettings again(file);
    again.load();
    again.keep(HostWindow(&speaking, {}));
    QCOMPARE(again.line->port, chosen.port);
}

// A value that cannot be taken is left out and said, and the others are
// taken all the same.
void TestHost::settingsRefused_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("lineKept");

    const QByteArray line = "[line]\nport=/dev/ttyUSB0\n";
    QTest::newRow("speed not a number") << line + "baud=fast\n" << "line/baud" << true;
    QTest::newRow("speed 0") << line + "baud=0\n" << "line/baud" << true;
    QTest::newRow("speed too high") << line + "baud=4000001\n" << "line/baud" << true;
    QTest::newRow("frame") << line + "frame=9Q9\n" << "line/frame" << true;
    QTest::newRow("flow control") << line + "flow=sideways\n" << "line/flow" << true;
    QTest::newRow("profile with a control character") << line + "profile=\"a\\x1b\"\n" << "line/profile" << true;
    QTest::newRow("automatic reconnect") << line + "reconnect=yes\n" << "line/reconnect" << true;
    QTest::newRow("empty port") << QByteArray("[line]\nport=\n") << "line/port" << false;
    QTest::newRow("port too long") << "[line]\nport=/" + QByteArray(HostSettings::MaximumText, 'a') + "\n"
                                   << "line/port" << false;
    QTest::newRow("port with a line break") << QByteArray("[line]\nport=\"/dev/a\\nb\"\n") << "line/port" << false;
    QTest::newRow("time stamps") << line + "[view]\ntimeStamps=1\n" << "view/timeStamps" << true;
    QTest::newRow("no width") << line + "[window]\nwidth=0\nheight=10\n" << "window/width" << true;
    QTest::newRow("place not a number") << line + "[window]\nx=left\ny=10\n" << "window/x" << true;
    QTest::newRow("history too long") << line + "[history]\nsize=101\n" << "history/size" << true;
    QTest::newRow("history size negative") << line + "[history]\nsize=-1\n" << "history/size" << true;
    QTest::newRow("command missing") << line + "[history]\nsize=2\n1\\command=x\n" << "history/2/command" << true;
    QTest::newRow("command with a bell") << line + "[history]\nsize=1\n1\\command=\"a\\x7\"\n"
                                         << "history/1/command" << true;
}

void TestHost::settingsRefused()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, key);
    QFETCH(bool, lineKept);

    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("minihost.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    HostSettings settings(file.fileName());
    const QStringList problems = settings.load();
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().startsWith(file.fileName() + QStringLiteral(": ") + key + QStringLiteral(" left out: it wants ")),
             qPrintable(problems.first()));
    QCOMPARE(bool(settings.line), lineKept);
    if (lineKept) {
        QCOMPARE(settings.line->port, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(settings.line->baud, 115200);
        QVERIFY(settings.line->settings == LineSettings());
        QCOMPARE(settings.line->profileFile, QString());
    }
    QVERIFY(!settings.autoReconnect && !settings.timeStamps);
    QVERIFY(!settings.size && !settings.position);
    QCOMPARE(settings.history, key == QLatin1String("history/2/command") ? QStringList{"x"} : QStringList());
}

// A settings file that is not a plain file, or is larger than any minihost
// writes, or that QSettings cannot read, is neither read (a FIFO would never
// end) nor written over.
void TestHost::settingsFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");

    QTest::newRow("FIFO") << "fifo" << " is not a settings file";
    QTest::newRow("folder") << "folder" << " is not a settings file";
    QTest::newRow("too large") << "large" << " is not a settings file";
    QTest::newRow("not INI") << "malformed" << " cannot be read";
}

void TestHost::settingsFileRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("minihost.conf"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("large"))
            QVERIFY(file.resize(HostSettings::MaximumFileSize + 1));
        else
            file.write("[unterminated\nport=/dev/ttyUSB0\n");
    }
    const QFileInfo before(path);
    HostSettings settings(path);
    QElapsedTimer timer;
    timer.start();
    const QStringList problems = settings.load();
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().startsWith(path + says), qPrintable(problems.first()));
    QVERIFY(!settings.line);
    settings.line = LineChoice{QStringLiteral("/dev/ttyUSB0"), 115200, QString(), {}};
    QString error;
    QVERIFY(settings.save(&error));
    const QFileInfo after(path);
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.size(), before.size());
}

// Settings that cannot be written are said, not taken as kept.
void TestHost::settingsUnwritable()
{
    HostSettings settings(QStringLiteral("/dev/null/minihost/minihost.conf"));
    QCOMPARE(settings.load(), QStringList());
    settings.history = QStringList{QStringLiteral("[0x3C 0x0A]")};
    QString error;
    QVERIFY(!settings.save(&error));
    QCOMPARE(error, QStringLiteral("cannot write the settings to /dev/null/minihost/minihost.conf"));
}

// A size and place remembered from a larger screen, or one gone, are fitted
// to the available area of the screen there is.
void TestHost::rememberedPlaceFitsTheScreen()
{
    SpeakingAdapter speaking;
    HostWindow fitted(&speaking, {});
    HostSettings settings(QStringLiteral("/nonexistent/minihost.conf"));
    settings.position = QPoint(-50000, 90000);
    settings.size = QSize(90000, 90000);
    settings.restore(&fitted);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(available.contains(fitted.geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(fitted.x())
                            .arg(fitted.y())
                            .arg(fitted.width())
                            .arg(fitted.height())));
    QCOMPARE(fitted.size(), available.size());
}

// View > Time stamps puts the margin beside the console's text, which stays
// as the adapter sent it, for the plug-in to read.
void TestHost::timeStampsFromTheViewMenu()
{
    QAction *stamps = nullptr;
    for (QAction *menu : window->menuBar()->actions()) {
        if (menu->text() == QLatin1String("&View"))
            stamps = menu->menu()->actions().value(0);
    }
    QVERIFY(stamps);
    QCOMPARE(stamps, window->timeStampsAction());
    QCOMPARE(stamps->text(), QStringLiteral("&Time stamps"));
    QVERIFY(!stamps->isChecked());
    const QString before = window->console()->toPlainText();
    stamps->trigger();
    QVERIFY(window->consoleView()->showsTimeStamps());
    QVERIFY(read().size() == 3);
    QVERIFY(window->console()->toPlainText().startsWith(before));
    QVERIFY(!window->console()->toPlainText().contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))));
    const QTextBlock last = window->console()->document()->lastBlock().previous();
    QCOMPARE(ConsoleEdit::timeStamp(last).size(), 12);
    stamps->trigger();
    QVERIFY(!window->consoleView()->showsTimeStamps());
}

QTEST_MAIN(TestHost)
#include "tst_host.moc"

// File > Run script... on the adapter in use: each command and its reply in
// the console, the line the run is at in the status bar, no set-up sent,
// and no plug-in told of the script's replies.
void TestHost::scriptInTheWindow()
{
    QTemporaryDir folder;
    const QString path = writeScript(folder, "[0x3C 0x0A][0x3D rrr]\n# the identification registers\n\n"
                                             "wait 20\n[0x3C 0x0A][0x3D r]  # the first again\n");
    QVERIFY(!path.isEmpty());
    CountingPlugin counting;
    HostWindow own(driven, {&counting});
    own.show();
    QCOMPARE(own.runScriptAction()->text(), QStringLiteral("Run &script..."));
    QVERIFY(own.menuBar()->actions().first()->menu()->actions().contains(own.runScriptAction()));
    QVERIFY(!stopButton(own)->isVisible());
    QStringList sent;
    connect(driven, &Adapter::sent, &own, [&](const QString &line) { sent << line + " at " + scriptLine(own); });

    // Through the file dialog, which is modal: answered from within its own
    // event loop, first cancelled.
    for (const QString &chosen : {QString(), path}) {
        std::function<void()> answer = [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(10, &own, answer);
                return;
            }
            if (chosen.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(chosen);
            static_cast<QDialog *>(dialog)->accept();
        };
        QTimer::singleShot(0, &own, answer);
        own.runScriptAction()->trigger();
        QCOMPARE(scriptRuns(own), !chosen.isEmpty());
        QVERIFY(own.statusBar()->currentMessage().isEmpty());
    }
    QVERIFY(stopButton(own)->isVisible());
    QVERIFY(runEventsUntil([&] { return !scriptRuns(own); }, 20000));
    QCOMPARE(sent, (QStringList{"[0x3C 0x0A][0x3D rrr] at line 1 of 5", "[0x3C 0x0A][0x3D r] at line 5 of 5"}));
    QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + path + " ran to its end, every reply whole");
    const QString text = own.console()->toPlainText();
    QVERIFY2(text.contains("[0x3C 0x0A][0x3D rrr]\n") && text.contains("READ: 0x48 ACK\nREAD: 0x34 ACK\nREAD: 0x33 NACK")
                 && text.contains("[0x3C 0x0A][0x3D r]\n"),
             qPrintable(text));
    QVERIFY(settled());
    QCOMPARE(counting.told, 0);
    QVERIFY(!stopButton(own)->isVisible());
    QVERIFY(own.runScriptAction()->isEnabled());

    // The plug-in is told of its own.
    counting.ask("[0x3C 0x0A][0x3D r]");
    QVERIFY(settled());
    QCOMPARE(counting.told, 1);
}

void TestHost::scriptEndings_data()
{
    QTest::addColumn<QByteArray>("script");
    // How each command is answered: c whole, t timed out, r refused, l the
    // line lost, s Stop and then whole.
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("says");

    const QStringList all{"one", "two", "three"};
    QTest::newRow("every reply whole") << QByteArray("one\ntwo # the second\n\n# none\nwait 30\nthree\n") << "ccc"
                                       << all << "%1 ran to its end, every reply whole";
    QTest::newRow("CR LF line ends") << QByteArray("one\r\ntwo\r\nwait 0\r\nthree\r\n") << "ccc" << all
                                     << "%1 ran to its end, every reply whole";
    QTest::newRow("no command at all") << QByteArray("# nothing\n\nwait 0\n") << "" << QStringList()
                                       << "%1 ran to its end, every reply whole";
    QTest::newRow("a reply timed out") << QByteArray("one\ntwo\nthree\n") << "tct" << all
                                       << "%1 ran to its end; 2 command(s) got no complete reply";
    QTest::newRow("the line lost") << QByteArray("one\ntwo\nthree\n") << "cl" << QStringList{"one", "two"}
                                   << "%1 ended at line 2 of 3: the line was lost; 1 command(s) got no complete reply";
    QTest::newRow("refused by the adapter") << QByteArray("one\n\ntwo\nthree\n") << "cr" << QStringList{"one", "two"}
                                            << "%1, line 3: no such command: \"two\"";
    QTest::newRow("stopped awaiting a reply") << QByteArray("one\ntwo\nthree\n") << "cs" << QStringList{"one", "two"}
                                              << "%1 stopped at line 2 of 3";
    QTest::newRow("stopped after a timed-out reply") << QByteArray("one\ntwo\nthree\n") << "ts" << QStringList{"one", "two"}
                                                     << "%1 stopped at line 2 of 3; 1 command(s) got no complete reply";
}

// How a run ends, said in the status bar; nothing after its end goes out.
void TestHost::scriptEndings()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, answers);
    QFETCH(QStringList, sent);
    QFETCH(QString, says);

    QTemporaryDir folder;
    const QString path = writeScript(folder, script);
    AnsweringAdapter fake;
    HostWindow own(&fake, {});
    own.show();
    StandardError said;
    QVERIFY(own.runScript(path));
    for (int i = 0; i < answers.size(); ++i) {
        QVERIFY(runEventsUntil([&] { return fake.commands.size() == i + 1; }, 10000));
        QVERIFY(scriptRuns(own));
        switch (answers.at(i).toLatin1()) {
        case 'c':
            fake.answer(Adapter::Outcome::Complete);
            break;
        case 't':
            fake.answer(Adapter::Outcome::TimedOut);
            break;
        case 'r':
            fake.answer(Adapter::Outcome::Refused, QStringLiteral("no such command"));
            break;
        case 'l':
            fake.lose();
            break;
        case 's':
            own.stopScriptAction()->trigger();
            QVERIFY(scriptRuns(own));
            fake.answer(Adapter::Outcome::Complete);
            break;
        }
    }
    QVERIFY(runEventsUntil([&] { return !scriptRuns(own); }, 10000));
    QTest::qWait(50);
    QCOMPARE(fake.commands, sent);
    QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + says.arg(path));
    // A run that went well is no problem.
    const bool whole = says.endsWith("every reply whole");
    QCOMPARE(said.take(), whole ? QByteArray() : "minihost: Run script: " + says.arg(path).toUtf8() + '\n');
}

void TestHost::scriptStops_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stops");

    const QByteArray three("one\ntwo\nthree\n");
    QTest::newRow("the Stop button") << three << "button" << true;
    QTest::newRow("Esc in the command line") << three << "Esc in the command line" << true;
    QTest::newRow("Esc in the console") << three << "Esc in the console" << true;
    QTest::newRow("Esc in the find bar") << three << "Esc in the find bar" << false;
    QTest::newRow("Esc with the find bar open") << three << "Esc with the find bar open" << false;
    QTest::newRow("Esc in a wait") << QByteArray("wait 100000\none\n") << "Esc in the command line" << true;
}

// Stop and Esc end a run between two commands: at once in a wait, else once
// the command awaiting its reply has it. Esc closes an open find bar first.
void TestHost::scriptStops()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, how);
    QFETCH(bool, stops);

    QTemporaryDir folder;
    const QString path = writeScript(folder, script);
    AnsweringAdapter fake;
    HostWindow own(&fake, {});
    own.show();
    own.activateWindow();
    QVERIFY(own.runScript(path));
    const bool waiting = script.startsWith("wait");
    QCOMPARE(fake.commands.size(), waiting ? 0 : 1);
    QCOMPARE(scriptLine(own), QStringLiteral("line 1 of %1").arg(script.count('\n')));
    QLineEdit *find = own.consoleView()->findChild<QLineEdit *>();
    if (how == "button") {
        QTest::mouseClick(stopButton(own), Qt::LeftButton);
    } else if (how == "Esc in the console") {
        QTest::keyClick(own.console(), Qt::Key_Escape);
    } else if (how == "Esc in the find bar") {
        own.consoleView()->find();
        QTest::keyClick(find, Qt::Key_Escape);
        QVERIFY(!own.consoleView()->findBarOpen());
    } else if (how == "Esc with the find bar open") {
        own.consoleView()->find();
        QTest::keyClick(own.commandLine(), Qt::Key_Escape);
        QVERIFY(own.consoleView()->findBarOpen());
    } else {
        QTest::keyClick(own.commandLine(), Qt::Key_Escape);
    }
    if (waiting) {
        QVERIFY(!scriptRuns(own));
        QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + path + " stopped at line 1 of 2");
        QVERIFY(fake.commands.isEmpty());
        return;
    }
    // Between two commands: the one sent has its reply first.
    QVERIFY(scriptRuns(own));
    fake.answer(Adapter::Outcome::Complete);
    if (stops) {
        QVERIFY(!scriptRuns(own));
        QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + path + " stopped at line 1 of 3");
        QCOMPARE(fake.commands, QStringList{"one"});
    } else {
        for (int i = 1; i < 3; ++i) {
            QVERIFY(runEventsUntil([&] { return fake.commands.size() == i + 1; }, 10000));
            fake.answer(Adapter::Outcome::Complete);
        }
        QVERIFY(runEventsUntil([&] { return !scriptRuns(own); }, 10000));
        QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + path + " ran to its end, every reply whole");
    }
    QVERIFY(!stopButton(own)->isVisible());
    QVERIFY(own.console()->toPlainText().startsWith("one\nACK\nI2C>"));
}

// What the window would send while a script runs waits: a plug-in's
// command and set-up go after its end, in order, and the plug-in is told of
// its own reply alone; a typed command stays in the line; Connect waits.
void TestHost::scriptHoldsWhatElseWouldGo()
{
    QTemporaryDir folder;
    const QString path = writeScript(folder, "one\ntwo\n");
    AnsweringAdapter fake;
    CountingPlugin counting;
    int made = 0;
    HostWindow own(&fake, {&counting}, HostWindow::DefaultScrollback, [&made](const LineChoice &, QString *error) {
        ++made;
        *error = QStringLiteral("no line here");
        return std::unique_ptr<Adapter>();
    });
    own.show();
    QVERIFY(own.runScript(path));
    counting.askFormat(0);
    counting.ask("mine");
    QTest::keyClicks(own.commandLine(), "typed");
    QTest::keyClick(own.commandLine(), Qt::Key_Return);
    QCOMPARE(own.commandLine()->text(), QStringLiteral("typed"));
    QCOMPARE(own.statusBar()->currentMessage(), QStringLiteral("Not sent while a script runs: Stop or Esc ends it"));
    QVERIFY(!own.connectAction()->isEnabled() && !own.runScriptAction()->isEnabled());
    QString error;
    QVERIFY(!own.connectLine(LineChoice{}, &error));
    QCOMPARE(error, QStringLiteral("a script is running; Stop ends it"));
    QCOMPARE(made, 0);
    QVERIFY(!own.runScript(path));
    QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + path + " is running; Stop ends it");

    fake.answer(Adapter::Outcome::Complete);
    QVERIFY(runEventsUntil([&] { return fake.commands.size() == 2; }, 10000));
    QCOMPARE(fake.commands.last(), QStringLiteral("two"));
    fake.answer(Adapter::Outcome::Complete);
    QVERIFY(!scriptRuns(own));
    QVERIFY(own.connectAction()->isEnabled() && own.runScriptAction()->isEnabled());
    const QString format = AdapterProfile::simulated().command("format", "0");
    QVERIFY(runEventsUntil([&] { return fake.commands.size() == 3; }, 10000));
    QCOMPARE(fake.commands, (QStringList{"one", "two", format}));
    fake.answer(Adapter::Outcome::Complete);
    QVERIFY(runEventsUntil([&] { return fake.commands.size() == 4; }, 10000));
    QCOMPARE(fake.commands.last(), QStringLiteral("mine"));
    QCOMPARE(counting.told, 0);
    fake.answer(Adapter::Outcome::Complete);
    QCOMPARE(counting.told, 1);
    const QString text = own.console()->toPlainText();
    QVERIFY2(text.indexOf("I2C>two\nACK\nI2C>") >= 0 && text.indexOf("I2C>two\nACK\nI2C>") < text.indexOf("mine\nACK\nI2C>"),
             qPrintable(text));
}

// The plug-in's Read, pressed while a script reads the same registers,
// waits for the script's end and then shows its own reply, not the
// script's: the field changed in between.
void TestHost::pluginReadDuringAScript()
{
    NEEDS_THE_CHIP();
    setField(1, 2, 3);
    QCOMPARE(readField(), (QStringList{"1", "2", "3"}));
    setField(4, 5, 6);
    QTemporaryDir folder;
    const QString read = QStringLiteral("[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]");
    const QString path = writeScript(folder, read.toLatin1() + "\nwait 100000\n");
    QStringList sent;
    connect(driven, &Adapter::sent, window, [&](const QString &line) { sent << line; });

    QVERIFY(window->runScript(path));
    press(controlDialog(), "btnRead");
    QVERIFY(runEventsUntil([&] { return scriptLine(*window) == "line 2 of 2"; }, 10000));
    QCOMPARE(sent, QStringList{read});
    QCOMPARE(::readings(controlDialog()), (QStringList{"1", "2", "3"}));
    // The chip measures the new field; the script ends in its wait.
    adapter->clock().advance(300);
    QTest::keyClick(window->commandLine(), Qt::Key_Escape);
    QVERIFY(!scriptRuns(*window));
    QVERIFY(settled());
    QCOMPARE(sent, (QStringList{read, read}));
    QCOMPARE(::readings(controlDialog()), (QStringList{"4", "5", "6"}));
}

void TestHost::scriptRefused_data()
{
    QTest::addColumn<QByteArray>("script");
    // A file, the folder it would be in, none at all, a pipe, or a file whose
    // second command the simulated adapter refuses.
    QTest::addColumn<QString>("kind");
    // What the window says, when the command line would take it.
    QTest::addColumn<QString>("says");

    QTest::newRow("too long a line") << "[0x3C 0x0A]\n[0x3D " + QByteArray(5000, 'r') + "]\n" << "file" << QString();
    QTest::newRow("a control character") << QByteArray("[0x3C 0x0A][0x3D r]\n[0x3C\x01 0x0A]\n") << "file"
                                         << QString();
    QTest::newRow("a NUL byte") << QByteArray("[0x3C 0x0A]\0[0x3D r]\n", 22) << "file" << QString();
    QTest::newRow("a wait it cannot read") << QByteArray("wait soon\n") << "file" << QString();
    QTest::newRow("a folder") << QByteArray() << "folder" << QString();
    QTest::newRow("no such file") << QByteArray() << "none" << QString();
    QTest::newRow("refused by the adapter") << QByteArray("[0x3C 0x0A][0x3D r]\nformat 7\n[0x3C 0x0A][0x3D r]\n")
                                            << "refused" << QString();
    QTest::newRow("a pipe") << QByteArray() << "pipe"
                            << "the window runs a script from a regular file, and %1 is none: --script reads the others";
}

// What minihost --script refuses the window refuses with the same message,
// before anything is sent; a pipe, which could hold the window up, too.
void TestHost::scriptRefused()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, kind);
    QFETCH(QString, says);

    QTemporaryDir folder;
    const bool refused = kind == "refused";
    if (refused && line)
        QSKIP("only the simulation tells a refusal");
    QString path = folder.path();
    if (kind == "file" || refused)
        path = writeScript(folder, script);
    else if (kind == "none")
        path = folder.filePath("none.txt");
    else if (kind == "pipe")
        path = folder.filePath("fifo");
    QVERIFY(kind != "pipe" || ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (says.isEmpty()) {
        const ProgramRun run = runProgram(MINIHOST_PATH, {"--script", path});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("minihost: ") && run.err.count('\n') == 1, qPrintable(run.err));
        says = run.err.trimmed().mid(int(strlen("minihost: ")));
    } else {
        says = says.arg(path);
    }
    QSignalSpy sent(driven, &Adapter::sent);
    QCOMPARE(window->runScript(path), refused);
    QVERIFY(runEventsUntil([&] { return !scriptRuns(*window); }, 10000));
    QCOMPARE(window->statusBar()->currentMessage(), "Run script: " + says);
    QVERIFY(!stopButton(*window)->isVisible());
    QVERIFY(settled());
    QCOMPARE(sent.count(), refused ? 2 : 0);
}

// A script begins once what the window sent before has its reply, of which
// the plug-in that asked is told.
void TestHost::scriptAfterWhatWentBefore()
{
    QTemporaryDir folder;
    const QString path = writeScript(folder, "one\n");
    AnsweringAdapter fake;
    CountingPlugin counting;
    HostWindow own(&fake, {&counting});
    own.show();
    counting.ask("before");
    QVERIFY(own.runScript(path));
    QCOMPARE(fake.commands, QStringList{"before"});
    fake.answer(Adapter::Outcome::Complete);
    QCOMPARE(counting.told, 1);
    QVERIFY(runEventsUntil([&] { return fake.commands.size() == 2; }, 10000));
    QCOMPARE(fake.commands.last(), QStringLiteral("one"));
    fake.answer(Adapter::Outcome::Complete);
    QVERIFY(!scriptRuns(own));
    QCOMPARE(counting.told, 1);
    QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + path + " ran to its end, every reply whole");

    // Stopped before its first command, it sends none.
    counting.ask("again");
    QVERIFY(own.runScript(path));
    QCOMPARE(scriptLine(own), QStringLiteral("line 0 of 1"));
    QTest::keyClick(own.commandLine(), Qt::Key_Escape);
    QVERIFY(!scriptRuns(own));
    QCOMPARE(own.statusBar()->currentMessage(), "Run script: " + path + " stopped at line 0 of 1");
    fake.answer(Adapter::Outcome::Complete);
    QCOMPARE(counting.told, 2);
    QTest::qWait(50);
    QCOMPARE(fake.commands, (QStringList{"before", "one", "again"}));
}
