#include "hostwindow.h"
#include "busadapter.h"
#include "tollvaneplugin.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

HostWindow::HostWindow(BusAdapter *adapter, TollvanePlugin *plugin, QWidget *parent)
    : QMainWindow(parent), adapter(adapter), plugin(plugin)
{
    setWindowTitle(QStringLiteral("Tollvane (minimal host)"));

    consoleView = new QPlainTextEdit;
    consoleView->setReadOnly(true);
    // The plug-in finds its replies by column and display line.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    consoleView->setFont(font);
    consoleView->setLineWrapMode(QPlainTextEdit::NoWrap);

    commandEdit = new QLineEdit;
    commandEdit->setFont(font);
    commandEdit->setPlaceholderText(QStringLiteral("Adapter command, e.g. [0x3C 0x0A][0x3D rrr]"));
    connect(commandEdit, &QLineEdit::returnPressed, this, [this] {
        runCommand(commandEdit->text());
        commandEdit->clear();
    });

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(consoleView);
    layout->addWidget(commandEdit);
    setCentralWidget(central);

    QToolBar *plugins = addToolBar(QStringLiteral("Plug-ins"));
    toggle = plugins->addAction(plugin->name() + ' ' + plugin->version());
    toggle->setCheckable(true);

    status = new QLabel;
    statusBar()->addWidget(status);
    const auto showStatus = [this] { status->setText(this->adapter->statusText()); };
    connect(adapter, &BusAdapter::changed, this, showStatus);
    showStatus();

    // The plug-in's requests, then the console, and only then switching on.
    connect(plugin, &TollvanePlugin::sendText, this, &HostWindow::runCommand);
    connect(plugin, &TollvanePlugin::setFormat, adapter, &BusAdapter::setFormat);
    connect(plugin, &TollvanePlugin::setMode, adapter, &BusAdapter::setMode);
    connect(plugin, &TollvanePlugin::setSupply, adapter, &BusAdapter::setSupply);
    connect(plugin, &TollvanePlugin::setPullup, adapter, &BusAdapter::setPullups);
    plugin->setBuffer(consoleView);
    connect(toggle, &QAction::toggled, plugin, &TollvanePlugin::toggled);

    resize(640, 480);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    toggle->setChecked(false);
    QMainWindow::closeEvent(event);
}

void HostWindow::runCommand(const QString &command)
{
    consoleView->appendPlainText(adapter->execute(command));
    plugin->dataReady();
}
