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

    QPlainTextEdit *console() const { return m_console; }
    QLineEdit *commandLine() const { return m_commandLine; }
    QAction *pluginToggle() const { return m_pluginToggle; }
    QLabel *statusLabel() const { return m_statusLabel; }

public slots:
    // Sends a command to the adapter, shows its whole output, then tells the
    // plug-in that output has arrived.
    void runCommand(const QString &command);

protected:
    // Closing the host switches the plug-in off, which closes its dialog too.
    void closeEvent(QCloseEvent *event) override;

private:
    BusAdapter *m_adapter;
    TollvanePlugin *m_plugin;
    QPlainTextEdit *m_console;
    QLineEdit *m_commandLine;
    QAction *m_pluginToggle;
    QLabel *m_statusLabel;
};

#endif
