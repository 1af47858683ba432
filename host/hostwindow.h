#ifndef HOSTWINDOW_H
#define HOSTWINDOW_H

#include <QList>
#include <QMainWindow>

QT_BEGIN_NAMESPACE
class QAction;
class QIcon;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;
QT_END_NAMESPACE
class BusAdapter;
class TollvanePlugin;

// A minimal Tollvane: the adapter's console, a line to type adapter commands
// into, a toggle for each plug-in that switches it on and off, the adapter's
// set-up in the status bar, and File > Quit.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    HostWindow(BusAdapter *adapter, const QList<TollvanePlugin *> &plugins,
               QWidget *parent = nullptr);

    QPlainTextEdit *console() const { return m_console; }
    QLineEdit *commandLine() const { return m_commandLine; }
    QAction *pluginToggle(int index = 0) const { return m_pluginToggles.at(index); }
    QLabel *statusLabel() const { return m_statusLabel; }

public slots:
    // Sends a command to the adapter, shows its whole output, then tells the
    // plug-ins that output has arrived.
    void runCommand(const QString &command);

protected:
    // Closing the host switches the plug-ins off, which closes their dialogs.
    void closeEvent(QCloseEvent *event) override;

private:
    QIcon switchIcon() const;
    void addPlugin(TollvanePlugin *plugin, QToolBar *toolBar, const QIcon &icon);

    BusAdapter *m_adapter;
    QList<TollvanePlugin *> m_plugins;
    QPlainTextEdit *m_console;
    QLineEdit *m_commandLine;
    QList<QAction *> m_pluginToggles;
    QLabel *m_statusLabel;
};

#endif
