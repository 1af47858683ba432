#include "hostwindow.h"
#include "adapter.h"
#include "commandline.h"
#include "consolefont.h"
#include "tollvaneplugin.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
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
}

void HostWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_connect);
    file->addAction(m_reconnect);
    file->addSeparator();
    file->addAction(m_quit);
    m_pluginMenu = menuBar()->addMenu(tr("&Plugins"));
    m_toolBar = addToolBar(tr("Plug-ins"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void HostWindow::createConsole(int scrollback)
{
    // The plug-ins find their replies by column and display line. Nobody
    // types in the console, so it keeps no undo history, and only so many
    // lines.
    m_console = new QPlainTextEdit;
    m_console->setReadOnly(true);
    m_console->setUndoRedoEnabled(false);
    m_console->setMaximumBlockCount(scrollback);
    m_console->setFont(consoleFont());
    m_console->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Room for 80 columns and 24 lines in the font as this screen draws it;
    // the window takes its size from that.
    const QFontMetrics metrics = m_console->fontMetrics();
    const int margins = 2 * (m_console->frameWidth() + int(m_console->document()->documentMargin()));
    const int scrollBar = m_console->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_console->setMinimumSize(80 * metrics.horizontalAdvance(QLatin1Char('0')) + margins + scrollBar,
                              24 * metrics.lineSpacing() + margins + scrollBar);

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
    connect(adapter, &Adapter::output, this, &HostWindow::appendToConsole);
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
    plugin->setBuffer(m_console);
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

// The adapter's text as it came, continuing the console's last line: the
// console shows no line break the adapter did not send.
void HostWindow::appendToConsole(const QString &text)
{
    QScrollBar *bar = m_console->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    // Of a text longer than the console keeps, only its last lines would
    // stay. The line break before them stays too: it ends the console's
    // last line, which the console then drops, rather than gluing the
    // first line kept onto it.
    QStringView shown(text);
    const int keep = m_console->maximumBlockCount();
    if (keep > 0 && text.count(QLatin1Char('\n')) >= keep) {
        int at = text.size();
        for (int lines = 0; lines < keep; ++lines)
            at = text.lastIndexOf(QLatin1Char('\n'), at - 1);
        shown = shown.mid(at);
    }
    QTextCursor end(m_console->document());
    end.movePosition(QTextCursor::End);
    end.insertText(shown.toString());
    if (atEnd)
        bar->setValue(bar->maximum());
}

// The whole reply, then one dataReady(), as the plug-ins expect.
void HostWindow::showReply(const QString &text)
{
    appendToConsole(text);
    for (TollvanePlugin *plugin : std::as_const(m_plugins))
        plugin->dataReady();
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
