#include "hostwindow.h"
#include "adapter.h"
#include "commandline.h"
#include "consoleview.h"
#include "consolefont.h"
#include "tollvaneplugin.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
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
    m_connect = new QAction(tr("&Connect..."), this);
    m_connect->setShortcut(tr("Ctrl+L"));
    m_connect->setVisible(bool(m_makeLine));
    connect(m_connect, &QAction::triggered, this, &HostWindow::chooseLine);
    // A line that was lost can be opened again once the adapter is back.
    m_reconnect = new QAction(tr("&Reconnect"), this);
    m_reconnect->setShortcut(tr("Ctrl+R"));
    connect(m_reconnect, &QAction::triggered, this, [this] {
        QString error;
        if (!m_adapter->reopen(&error))
            showProblem(error);
    });
    m_quit = new QAction(tr("&Quit"), this);
    m_quit->setShortcut(QKeySequence::Quit);
    connect(m_quit, &QAction::triggered, this, &QWidget::close);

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
}

void HostWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_connect);
    file->addAction(m_reconnect);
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

    m_commandLine = new CommandLine;
    m_commandLine->setFont(consoleFont());
    m_commandLine->setPlaceholderText(QStringLiteral("Adapter command, e.g. [0x3C 0x0A][0x3D rrr]"));
    // A command the adapter did not take stays, to be sent again.
    connect(m_commandLine, &CommandLine::entered, this, [this](const QString &command) {
        if (runCommand(command))
            m_commandLine->clear();
    });

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_console);
    layout->addWidget(m_commandLine);
    setCentralWidget(central);
}

void HostWindow::createStatusBar()
{
    m_statusLabel = new QLabel;
    statusBar()->addWidget(m_statusLabel);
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
    // A line lost drops the command that was waited for.
    for (auto change : {&Adapter::idle, &Adapter::statusChanged})
        connect(adapter, change, this, [this] {
            if (m_clearWaiting)
                clearConsole();
        });
    connect(adapter, &Adapter::problem, this, &HostWindow::showProblem);
    connect(adapter, &Adapter::lineLost, this, [this] {
        m_lost = m_adapter->statusText();
        statusBar()->showMessage(m_lost);
    });
    showStatus();
}

void HostWindow::chooseLine()
{
    ConnectDialog dialog(m_line, this);
    if (dialog.exec() == QDialog::Accepted)
        connectLine(dialog.choice());
}

bool HostWindow::connectLine(const LineChoice &line)
{
    QString error;
    std::unique_ptr<Adapter> made = m_makeLine ? m_makeLine(line, &error) : nullptr;
    if (!made) {
        showProblem(m_makeLine ? error : QStringLiteral("this window cannot connect to a line"));
        return false;
    }
    m_line = line;
    made->repeatSetUp(*m_adapter);
    m_adapter->close();
    useAdapter(made.get());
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
    m_toolBar->addAction(toggle);
    m_pluginMenu->addAction(toggle);
    // A tool bar draws its buttons flat until pointed at, and leaves them
    // out of the Tab order: this one stays a button, raised when off and
    // pressed in when on, and the keyboard reaches it.
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(toggle))) {
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    m_pluginToggles.append(toggle);
    m_plugins.append(plugin);

    // The plug-in's requests, then the console, and only then switching on.
    connect(plugin, &TollvanePlugin::sendText, this, &HostWindow::runCommand);
    connect(plugin, &TollvanePlugin::setFormat, this, [this](int format) { m_adapter->setFormat(format); });
    connect(plugin, &TollvanePlugin::setMode, this, [this](int mode) { m_adapter->setMode(mode); });
    connect(plugin, &TollvanePlugin::setSupply, this, [this](bool on) { m_adapter->setSupply(on); });
    connect(plugin, &TollvanePlugin::setPullup, this, [this](bool on) { m_adapter->setPullup(on); });
    plugin->setBuffer(m_console->edit());
    connect(toggle, &QAction::toggled, plugin, &TollvanePlugin::toggled);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    switchPluginsOff();
    QMainWindow::closeEvent(event);
}

bool HostWindow::runCommand(const QString &command)
{
    return m_adapter->send(command);
}

// The whole reply, then one dataReady(), as the plug-ins expect; their
// cursor moves and selections last for the call only.
void HostWindow::showReply(const QString &text)
{
    m_console->append(text);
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
    m_statusLabel->setText(m_adapter->statusText());
    m_reconnect->setEnabled(m_adapter->canReopen() && !m_adapter->isOpen());
    if (!m_lost.isEmpty() && m_adapter->isOpen()) {
        m_lost.clear();
        statusBar()->clearMessage();
    }
}

// While the line is lost, the loss stays in the status bar; what else
// happens meanwhile goes to standard error.
void HostWindow::showProblem(const QString &message)
{
    if (m_lost.isEmpty())
        statusBar()->showMessage(message, 10000);
    std::fprintf(stderr, "minihost: %s\n", qPrintable(message));
}
