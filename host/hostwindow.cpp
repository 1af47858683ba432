#include "hostwindow.h"
#include "adapter.h"
#include "commandline.h"
#include "consoleview.h"
#include "consolefont.h"
#include "devicewatcher.h"
#include "sessionlog.h"
#include "sessionrecorder.h"
#include "statusparts.h"
#include "tollvaneplugin.h"
#include "windowscript.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

HostWindow::HostWindow(Adapter *adapter, const QList<TollvanePlugin *> &plugins, int scrollback,
                       LineMaker makeLine, QWidget *parent)
    : QMainWindow(parent), m_makeLine(std::move(makeLine))
{
    setWindowTitle(QStringLiteral("Tollvane (minimal host)"));
    createActions();
    createMenus();
    createConsole(scrollback);
    createStatusBar();
    useAdapter(adapter);
    addPlugins(plugins);
    // What is typed as soon as the window opens is a command.
    m_commandLine->setFocus();
}

// The plug-ins go first: switched off, they stop using the adapter.
HostWindow::~HostWindow()
{
    switchPluginsOff();
}

void HostWindow::switchPluginsOff()
{
    for (QAction *toggle : std::as_const(m_pluginToggles))
        toggle->setChecked(false);
}

QLineEdit *HostWindow::commandLine() const
{
    return m_commandLine;
}

QPlainTextEdit *HostWindow::console() const
{
    return m_console->edit();
}

void HostWindow::createActions()
{
    createLineActions();
    createFileActions();
    createEditActions();
}

// Connect, Reconnect and Reconnect automatically, with the watch for a lost
// line's device.
void HostWindow::createLineActions()
{
    m_connect = new QAction(tr("&Connect..."), this);
    m_connect->setShortcut(tr("Ctrl+L"));
    m_connect->setVisible(bool(m_makeLine));
    connect(m_connect, &QAction::triggered, this, &HostWindow::chooseLine);
    // A line that was lost can be opened again once the adapter is back.
    m_reconnect = new QAction(tr("&Reconnect"), this);
    m_reconnect->setShortcut(tr("Ctrl+R"));
    connect(m_reconnect, &QAction::triggered, this, [this] {
        startAction();
        QString error;
        if (!m_adapter->reopen(&error))
            showFailure(tr("Reconnect: %1; %2 tries again")
                            .arg(error, m_reconnect->shortcut().toString(QKeySequence::NativeText)));
    });
    m_autoReconnect = new QAction(tr("Reconnect &automatically"), this);
    m_autoReconnect->setCheckable(true);
    connect(m_autoReconnect, &QAction::toggled, this, &HostWindow::watchForDevice);
    // The loss's message says what now happens.
    connect(m_autoReconnect, &QAction::toggled, this, &HostWindow::startAction);
    m_watcher = new DeviceWatcher(this);
    connect(m_watcher, &DeviceWatcher::appeared, this, [this] {
        QString error;
        if (!m_adapter->isOpen() && !m_adapter->reopen(&error))
            showFailure(error);
    });
}

// The log, the recording, the script run in the window, and Quit.
void HostWindow::createFileActions()
{
    // Checked while the file is written; unchecking closes it.
    m_log = new QAction(tr("&Log to file..."), this);
    m_record = new QAction(tr("R&ecord..."), this);
    for (QAction *action : {m_log, m_record}) {
        action->setCheckable(true);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, [this, action] { chooseSessionFile(action); });
    }
    m_script = new WindowScript(this);
    m_runScript = new QAction(tr("Run &script..."), this);
    connect(m_runScript, &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Run script"));
        if (!file.isEmpty())
            runScript(file);
    });
    m_stopScript = new QAction(tr("Stop"), this);
    m_stopScript->setToolTip(tr("Stop the script before its next command (Esc)"));
    connect(m_stopScript, &QAction::triggered, m_script, &WindowScript::stop);
    connect(m_script, &WindowScript::progressed, this, &HostWindow::showScriptState);
    connect(m_script, &WindowScript::finished, this, [this](const QString &how, bool whole) {
        showScriptState();
        if (whole)
            statusBar()->showMessage(tr("Run script: %1").arg(how));
        else
            showFailure(tr("Run script: %1").arg(how));
    });
    m_quit = new QAction(tr("&Quit"), this);
    m_quit->setShortcut(QKeySequence::Quit);
    connect(m_quit, &QAction::triggered, this, &QWidget::close);
}

// The keyboard back to the command line; the console's Edit menu and the
// time stamps beside it.
void HostWindow::createEditActions()
{
    m_toCommandLine = new QAction(tr("Command line"), this);
    m_toCommandLine->setShortcut(tr("Ctrl+K"));
    connect(m_toCommandLine, &QAction::triggered, this, [this] { m_commandLine->setFocus(Qt::ShortcutFocusReason); });
    addAction(m_toCommandLine);

    // The console's, wherever the focus is; the command line keeps the
    // standard keys for its own text.
    m_copy = new QAction(tr("&Copy"), this);
    m_copy->setShortcut(QKeySequence::Copy);
    m_selectAll = new QAction(tr("Select &All"), this);
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    m_find = new QAction(tr("&Find..."), this);
    m_find->setShortcut(QKeySequence::Find);
    m_findNext = new QAction(tr("Find &Next"), this);
    m_findNext->setShortcuts(QKeySequence::FindNext);
    m_findPrevious = new QAction(tr("Find &Previous"), this);
    m_findPrevious->setShortcuts(QKeySequence::FindPrevious);
    m_clear = new QAction(tr("C&lear"), this);
    connect(m_clear, &QAction::triggered, this, &HostWindow::clearConsole);
    m_timeStamps = new QAction(tr("&Time stamps"), this);
    m_timeStamps->setCheckable(true);
}

void HostWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_connect);
    file->addAction(m_reconnect);
    file->addAction(m_autoReconnect);
    file->addSeparator();
    file->addAction(m_log);
    file->addAction(m_record);
    file->addSeparator();
    file->addAction(m_runScript);
    file->addSeparator();
    file->addAction(m_quit);
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_copy);
    edit->addAction(m_selectAll);
    edit->addSeparator();
    edit->addAction(m_find);
    edit->addAction(m_findNext);
    edit->addAction(m_findPrevious);
    edit->addSeparator();
    edit->addAction(m_clear);
    menuBar()->addMenu(tr("&View"))->addAction(m_timeStamps);
    m_pluginMenu = menuBar()->addMenu(tr("&Plugins"));
    m_toolBar = addToolBar(tr("Plug-ins"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void HostWindow::createConsole(int scrollback)
{
    m_console = new ConsoleView(scrollback);
    connect(m_copy, &QAction::triggered, m_console, &ConsoleView::copy);
    connect(m_selectAll, &QAction::triggered, m_console, &ConsoleView::selectAll);
    connect(m_find, &QAction::triggered, m_console, &ConsoleView::find);
    connect(m_findNext, &QAction::triggered, m_console, &ConsoleView::findNext);
    connect(m_findPrevious, &QAction::triggered, m_console, &ConsoleView::findPrevious);
    connect(m_timeStamps, &QAction::toggled, m_console, &ConsoleView::setTimeStampsShown);

    m_commandLine = new CommandLine;
    m_commandLine->setFont(consoleFont());
    m_commandLine->setPlaceholderText(QStringLiteral("Adapter command, e.g. [0x3C 0x0A][0x3D rrr]"));
    // A command the adapter did not take stays, to be sent again.
    connect(m_commandLine, &CommandLine::entered, this, [this](const QString &command) {
        startAction();
        if (m_script->isRunning()) {
            showFailure(tr("Not sent while a script runs: Stop or Esc ends it"));
        } else if (runCommand(command)) {
            m_awaiting.last() = command;
            m_commandLine->clear();
        }
    });

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_console);
    layout->addWidget(m_commandLine);
    setCentralWidget(central);
}

void HostWindow::createStatusBar()
{
    m_status = new StatusParts;
    setStatusBar(m_status);
    m_scriptLine = new QLabel;
    m_scriptLine->setObjectName(QStringLiteral("scriptLine"));
    auto *stop = new QToolButton;
    stop->setDefaultAction(m_stopScript);
    m_scriptBar = new QWidget;
    auto *layout = new QHBoxLayout(m_scriptBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scriptLine);
    layout->addWidget(stop);
    m_status->addPermanentWidget(m_scriptBar);
    showScriptState();
}

void HostWindow::useAdapter(Adapter *adapter)
{
    if (m_adapter)
        m_adapter->disconnect(this);
    m_adapter = adapter;
    m_lost.clear();
    connect(adapter, &Adapter::statusChanged, this, &HostWindow::showStatus);
    connect(adapter, &Adapter::reply, this, &HostWindow::showReply);
    connect(adapter, &Adapter::output, m_console, &ConsoleView::append);
    connect(adapter, &Adapter::reply, this,
            [this](const QString &, Adapter::Outcome outcome) { giveBackRefused(outcome == Adapter::Outcome::Refused); });
    // A line lost drops the command that was waited for.
    for (auto change : {&Adapter::idle, &Adapter::statusChanged})
        connect(adapter, change, this, [this] {
            if (m_clearWaiting)
                clearConsole();
        });
    connect(adapter, &Adapter::problem, this, &HostWindow::showProblem);
    connect(adapter, &Adapter::lineLost, this, [this] {
        m_awaiting.clear();
        m_lost = m_adapter->statusText();
        statusBar()->showMessage(lostMessage());
    });
    if (m_sessionLog)
        m_sessionLog->attach(adapter);
    if (m_recorder)
        m_recorder->attach(adapter);
    m_awaiting.clear();
    showStatus();
}

void HostWindow::chooseLine()
{
    ConnectDialog dialog(
        m_line, [this](const LineChoice &line, QString *error) { return connectLine(line, error); }, this);
    dialog.exec();
}

bool HostWindow::connectLine(const LineChoice &line, QString *why)
{
    startAction();
    // A script holds the line until its end.
    const bool canMake = m_makeLine && !m_script->isRunning();
    QString error = m_script->isRunning() ? tr("a script is running; Stop ends it")
                                          : QStringLiteral("this window cannot connect to a line");
    // The line in use holds its device, locked: it lets go before the
    // device is opened anew.
    const QString device = QFileInfo(line.port).canonicalFilePath();
    const bool same = canMake && m_adapter->isOpen() && m_adapter->canReopen() && !device.isEmpty()
                      && device == QFileInfo(m_line.port).canonicalFilePath();
    if (same) {
        m_adapter->close();
        m_awaiting.clear();
    }
    std::unique_ptr<Adapter> made = canMake ? m_makeLine(line, &error) : nullptr;
    if (!made) {
        if (same) {
            QString again;
            error += m_adapter->reopen(&again)
                         ? tr("; %1 is open again as before").arg(m_line.port)
                         : tr("; nor could %1 be opened again as before: %2").arg(m_line.port, again);
        }
        showFailure(error);
        if (why)
            *why = error;
        return false;
    }
    m_line = line;
    made->repeatSetUp(*m_adapter);
    m_adapter->close();
    useAdapter(made.get());
    m_adapter->markChosen(m_console->edit()->document()->lastBlock().text().isEmpty());
    // The one it replaces goes once its own signals are done.
    std::unique_ptr<Adapter> previous = std::move(m_made);
    m_made = std::move(made);
    if (previous)
        previous.release()->deleteLater();
    statusBar()->showMessage(tr("Connected to %1").arg(line.port), 10000);
    return true;
}

void HostWindow::addPlugins(const QList<TollvanePlugin *> &plugins)
{
    const QIcon icon = switchIcon();
    for (TollvanePlugin *plugin : plugins)
        addPlugin(plugin, icon);
}

// The style's own check box, ticked for on, so that the toggle's state reads
// at a glance.
QIcon HostWindow::switchIcon() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
    option.rect = QRect(0, 0, size, size);
    QIcon icon;
    for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        option.state = QStyle::State_Enabled | (state == QIcon::On ? QStyle::State_On : QStyle::State_Off);
        QPainter painter(&pixmap);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
        icon.addPixmap(pixmap, QIcon::Normal, state);
    }
    return icon;
}

void HostWindow::addPlugin(TollvanePlugin *plugin, const QIcon &icon)
{
    // One action, in the tool bar and the Plugins menu, so that both show
    // the same state; the first nine get Ctrl+1 to Ctrl+9.
    auto *toggle = new QAction(icon, plugin->name() + ' ' + plugin->version(), this);
    toggle->setCheckable(true);
    toggle->setToolTip(QStringLiteral("Switch %1 on or off").arg(plugin->name()));
    if (m_pluginToggles.size() < 9)
        toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(m_pluginToggles.size()))));
    // From the plug-ins' own dialogs too.
    toggle->setShortcutContext(Qt::ApplicationShortcut);
    m_toolBar->addAction(toggle);
    m_pluginMenu->addAction(toggle);
    // A tool bar draws its buttons flat until pointed at, and leaves them
    // out of the Tab order: this one stays a button, raised when off and
    // pressed in when on, and Tab reaches it. A click does not take the
    // keyboard from the command line, and once flipped the switch hands it
    // back, so that the spaces of a command typed next cannot flip it.
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(toggle))) {
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    connect(toggle, &QAction::toggled, this, [this] {
        startAction();
        m_commandLine->setFocus();
    });
    m_pluginToggles.append(toggle);
    m_plugins.append(plugin);

    // The plug-in's requests, then the console, and only then switching on.
    connect(plugin, &TollvanePlugin::sendText, this, &HostWindow::runCommand);
    connect(plugin, &TollvanePlugin::setFormat, this,
            [this](int format) { request([this, format] { m_adapter->setFormat(format); }); });
    connect(plugin, &TollvanePlugin::setMode, this,
            [this](int mode) { request([this, mode] { m_adapter->setMode(mode); }); });
    connect(plugin, &TollvanePlugin::setSupply, this,
            [this](bool on) { request([this, on] { m_adapter->setSupply(on); }); });
    connect(plugin, &TollvanePlugin::setPullup, this,
            [this](bool on) { request([this, on] { m_adapter->setPullup(on); }); });
    plugin->setBuffer(m_console->edit());
    connect(toggle, &QAction::toggled, plugin, &TollvanePlugin::toggled);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    switchPluginsOff();
    QMainWindow::closeEvent(event);
}

void HostWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_script->isRunning() && !m_console->findBarOpen())
        m_script->stop();
    else
        QMainWindow::keyPressEvent(event);
}

// While a script runs, a plug-in's command waits until it has ended, and its
// set-up with it: the script's commands go as it has them.
void HostWindow::request(const std::function<void()> &call)
{
    if (!m_script->holds(call))
        call();
}

bool HostWindow::runCommand(const QString &command)
{
    if (m_script->holds([this, command] { runCommand(command); }))
        return true;
    m_awaiting.enqueue(QString());
    if (m_adapter->send(command))
        return true;
    m_awaiting.removeLast();
    return false;
}

void HostWindow::giveBackRefused(bool refused)
{
    if (m_awaiting.isEmpty())
        return;
    const QString typed = m_awaiting.dequeue();
    if (refused && !typed.isEmpty() && m_commandLine->text().isEmpty())
        m_commandLine->setText(typed);
}

// The whole reply, then one dataReady(), as the plug-ins expect; their
// cursor moves and selections last for the call only.
void HostWindow::showReply(const QString &text)
{
    m_console->append(text);
    // A script's reply is none of theirs.
    if (m_script->ownsReplies())
        return;
    m_console->keepViewAround([this] {
        for (TollvanePlugin *plugin : std::as_const(m_plugins))
            plugin->dataReady();
    });
}

// The console is emptied between replies, never under a command that waits
// for one: the reply a plug-in reads comes whole into what it marked.
void HostWindow::clearConsole()
{
    m_clearWaiting = m_adapter->busy();
    if (m_clearWaiting)
        return;
    m_console->clear();
}

void HostWindow::showStatus()
{
    m_status->setParts(m_adapter->lineText(), m_adapter->stateText());
    m_reconnect->setEnabled(m_adapter->canReopen() && !m_adapter->isOpen());
    watchForDevice();
    if (!m_lost.isEmpty() && m_adapter->isOpen()) {
        m_lost.clear();
        statusBar()->clearMessage();
    }
}

void HostWindow::showProblem(const QString &message)
{
    if (m_lost.isEmpty())
        statusBar()->showMessage(message);
    std::fprintf(stderr, "minihost: %s\n", qPrintable(message));
}

void HostWindow::setAutoReconnect(bool on)
{
    m_autoReconnect->setChecked(on);
}

// Waits for the device only while a line that can be opened again is lost.
void HostWindow::watchForDevice()
{
    if (!m_autoReconnect->isChecked() || !m_adapter->canReopen() || m_adapter->isOpen()) {
        m_watcher->stop();
        return;
    }
    QString error;
    if ((!m_watcher->isWatching() || m_watcher->path() != m_adapter->device())
        && !m_watcher->watch(m_adapter->device(), &error))
        showProblem(error);
}

void HostWindow::setSessionFiles(SessionLog *log, SessionRecorder *recorder)
{
    m_sessionLog = log;
    m_recorder = recorder;
    m_log->setVisible(true);
    m_log->setChecked(log->isOpen());
    m_record->setVisible(true);
    m_record->setChecked(recorder->isOpen());
    log->attach(m_adapter);
    recorder->attach(m_adapter);
    connect(log, &SessionLog::problem, this, &HostWindow::showProblem);
    connect(recorder, &SessionRecorder::problem, this, &HostWindow::showProblem);
}

void HostWindow::chooseSessionFile(QAction *action)
{
    const bool logging = action == m_log;
    const auto isOpen = [&] { return logging ? m_sessionLog->isOpen() : m_recorder->isOpen(); };
    if (isOpen()) {
        if (logging)
            m_sessionLog->close();
        else
            m_recorder->close();
    } else {
        // A log is appended to; a recording is one session, written anew.
        const QString file = QFileDialog::getSaveFileName(
            this, logging ? tr("Log to file") : tr("Record"), QString(), QString(), nullptr,
            logging ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
        QString error;
        if (!file.isEmpty() && (logging ? m_sessionLog->open(file, &error) : m_recorder->open(file, &error)))
            statusBar()->showMessage((logging ? tr("Logging to %1") : tr("Recording to %1")).arg(file), 10000);
        else if (!file.isEmpty())
            showFailure(error);
    }
    action->setChecked(isOpen());
}

bool HostWindow::runScript(const QString &fileName)
{
    startAction();
    QString why;
    if (!m_script->start(m_adapter, fileName, &why)) {
        showFailure(tr("Run script: %1").arg(why));
        return false;
    }
    return true;
}

void HostWindow::showScriptState()
{
    const bool running = m_script->isRunning();
    m_scriptBar->setVisible(running);
    m_scriptLine->setText(m_script->progress());
    m_stopScript->setEnabled(running);
    m_runScript->setEnabled(!running);
    m_connect->setEnabled(!running);
}

void HostWindow::showFailure(const QString &message)
{
    statusBar()->showMessage(message);
    std::fprintf(stderr, "minihost: %s\n", qPrintable(message));
}

void HostWindow::startAction()
{
    if (m_lost.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(lostMessage());
}

QString HostWindow::lostMessage() const
{
    if (m_autoReconnect->isChecked())
        return tr("%1; minihost waits for the device to come back").arg(m_lost);
    return tr("%1; %2 opens the line again")
        .arg(m_lost, m_reconnect->shortcut().toString(QKeySequence::NativeText));
}

void HostWindow::holdLost(const QString &why)
{
    m_lost = why;
    m_console->append(QStringLiteral("(%1)\n").arg(why));
    std::fprintf(stderr, "minihost: %s\n", qPrintable(why));
    showStatus();
    statusBar()->showMessage(lostMessage());
}
