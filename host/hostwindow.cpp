#include "hostwindow.h"
#include "adapter.h"
#include "consolefont.h"
#include "serialadapter.h"
#include "tollvaneplugin.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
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

HostWindow::HostWindow(Adapter *adapter, const QList<TollvanePlugin *> &plugins, QWidget *parent)
    : QMainWindow(parent), m_adapter(adapter), m_plugins(plugins)
{
    setWindowTitle(QStringLiteral("Tollvane (minimal host)"));

    QMenu *file = menuBar()->addMenu(tr("&File"));
    // A line that was lost can be opened again once the adapter is back.
    if (auto *line = qobject_cast<SerialAdapter *>(adapter)) {
        m_reconnect = file->addAction(tr("&Reconnect"), this, [this, line] {
            QString error;
            if (!line->open(&error))
                showProblem(error);
        });
        m_reconnect->setEnabled(!line->isOpen());
        connect(line, &Adapter::statusChanged, m_reconnect, [this, line] { m_reconnect->setEnabled(!line->isOpen()); });
    }
    QAction *quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    // The plug-ins find their replies by column and display line.
    m_console = new QPlainTextEdit;
    m_console->setReadOnly(true);
    m_console->setFont(consoleFont());
    m_console->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Room for 80 columns and 24 lines in the font as this screen draws it;
    // the window takes its size from that.
    const QFontMetrics metrics = m_console->fontMetrics();
    const int margins = 2 * (m_console->frameWidth() + int(m_console->document()->documentMargin()));
    const int scrollBar = m_console->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_console->setMinimumSize(80 * metrics.horizontalAdvance(QLatin1Char('0')) + margins + scrollBar,
                              24 * metrics.lineSpacing() + margins + scrollBar);

    m_commandLine = new QLineEdit;
    m_commandLine->setFont(consoleFont());
    m_commandLine->setPlaceholderText(QStringLiteral("Adapter command, e.g. [0x3C 0x0A][0x3D rrr]"));
    connect(m_commandLine, &QLineEdit::returnPressed, this, [this] {
        runCommand(m_commandLine->text());
        m_commandLine->clear();
    });

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_console);
    layout->addWidget(m_commandLine);
    setCentralWidget(central);

    m_statusLabel = new QLabel;
    statusBar()->addWidget(m_statusLabel);
    const auto showStatus = [this] { m_statusLabel->setText(m_adapter->statusText()); };
    connect(adapter, &Adapter::statusChanged, this, showStatus);
    showStatus();
    connect(adapter, &Adapter::reply, this, &HostWindow::showReply);
    connect(adapter, &Adapter::output, m_console, &QPlainTextEdit::appendPlainText);
    connect(adapter, &Adapter::problem, this, &HostWindow::showProblem);

    QToolBar *toolBar = addToolBar(QStringLiteral("Plug-ins"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QIcon icon = switchIcon();
    for (TollvanePlugin *plugin : plugins)
        addPlugin(plugin, toolBar, icon);
}

void HostWindow::addPlugin(TollvanePlugin *plugin, QToolBar *toolBar, const QIcon &icon)
{
    QAction *toggle = toolBar->addAction(icon, plugin->name() + ' ' + plugin->version());
    toggle->setCheckable(true);
    toggle->setToolTip(QStringLiteral("Switch %1 on or off").arg(plugin->name()));
    // A tool bar draws its buttons flat until pointed at: this one stays a
    // button, raised when off and pressed in when on.
    if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(toggle)))
        button->setAutoRaise(false);
    m_pluginToggles.append(toggle);

    // The plug-in's requests, then the console, and only then switching on.
    connect(plugin, &TollvanePlugin::sendText, this, &HostWindow::runCommand);
    connect(plugin, &TollvanePlugin::setFormat, m_adapter, &Adapter::setFormat);
    connect(plugin, &TollvanePlugin::setMode, m_adapter, &Adapter::setMode);
    connect(plugin, &TollvanePlugin::setSupply, m_adapter, &Adapter::setSupply);
    connect(plugin, &TollvanePlugin::setPullup, m_adapter, &Adapter::setPullup);
    plugin->setBuffer(m_console);
    connect(toggle, &QAction::toggled, plugin, &TollvanePlugin::toggled);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    for (QAction *toggle : std::as_const(m_pluginToggles))
        toggle->setChecked(false);
    QMainWindow::closeEvent(event);
}

void HostWindow::runCommand(const QString &command)
{
    m_adapter->send(command);
}

// The whole reply, then one dataReady(), as the plug-ins expect.
void HostWindow::showReply(const QString &text)
{
    m_console->appendPlainText(text);
    for (TollvanePlugin *plugin : std::as_const(m_plugins))
        plugin->dataReady();
}

void HostWindow::showProblem(const QString &message)
{
    statusBar()->showMessage(message, 10000);
    std::fprintf(stderr, "minihost: %s\n", qPrintable(message));
}
