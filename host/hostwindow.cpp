#include "hostwindow.h"
#include "busadapter.h"
#include "console.h"
#include "tollvaneplugin.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

HostWindow::HostWindow(BusAdapter *adapter, TollvanePlugin *plugin, QWidget *parent)
    : QMainWindow(parent), m_adapter(adapter), m_plugin(plugin)
{
    setWindowTitle(QStringLiteral("Tollvane (minimal host)"));

    // The plug-in finds its replies by column and display line.
    m_console = new QPlainTextEdit;
    m_console->setReadOnly(true);
    m_console->setFont(consoleFont());
    m_console->setLineWrapMode(QPlainTextEdit::NoWrap);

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

    QToolBar *plugins = addToolBar(QStringLiteral("Plug-ins"));
    m_pluginToggle = plugins->addAction(plugin->name() + ' ' + plugin->version());
    m_pluginToggle->setCheckable(true);

    m_statusLabel = new QLabel;
    statusBar()->addWidget(m_statusLabel);
    const auto showStatus = [this] { m_statusLabel->setText(m_adapter->statusText()); };
    connect(adapter, &BusAdapter::changed, this, showStatus);
    showStatus();

    // The plug-in's requests, then the console, and only then switching on.
    connect(plugin, &TollvanePlugin::sendText, this, &HostWindow::runCommand);
    connect(plugin, &TollvanePlugin::setFormat, adapter, &BusAdapter::setFormat);
    connect(plugin, &TollvanePlugin::setMode, adapter, &BusAdapter::setMode);
    connect(plugin, &TollvanePlugin::setSupply, adapter, &BusAdapter::setSupply);
    connect(plugin, &TollvanePlugin::setPullup, adapter, &BusAdapter::setPullup);
    plugin->setBuffer(m_console);
    connect(m_pluginToggle, &QAction::toggled, plugin, &TollvanePlugin::toggled);

    resize(640, 480);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    m_pluginToggle->setChecked(false);
    QMainWindow::closeEvent(event);
}

void HostWindow::runCommand(const QString &command)
{
    m_console->appendPlainText(m_adapter->execute(command));
    m_plugin->dataReady();
}
