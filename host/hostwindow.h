#ifndef HOSTWINDOW_H
#define HOSTWINDOW_H

#include <QMainWindow>

QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
QT_END_NAMESPACE
class BusAdapter;
class TollvanePlugin;

// A minimal Tollvane: the adapter's console, a line to type adapter commands
// into, a toggle that switches the plug-in on and off, and the adapter's
// set-up in the status bar.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    HostWindow(BusAdapter *adapter, TollvanePlugin *plugin, QWidget *parent = nullptr);

    QPlainTextEdit *console() const { return consoleView; }
    QLineEdit *commandLine() const { return commandEdit; }
    QAction *pluginToggle() const { return toggle; }
    QLabel *statusLabel() const { return status; }

public slots:
    // Sends a command to the adapter, shows its whole output, then tells the
    // plug-in that output has arrived.
    void runCommand(const QString &command);

protected:
    // Closing the host switches the plug-in off, which closes its dialog too.
    void closeEvent(QCloseEvent *event) override;

private:
    BusAdapter *adapter;
    TollvanePlugin *plugin;
    QPlainTextEdit *consoleView;
    QLineEdit *commandEdit;
    QAction *toggle;
    QLabel *status;
};

#endif
