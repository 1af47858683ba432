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
class Adapter;
class TollvanePlugin;

// A minimal Tollvane: the adapter's console, a line to type adapter commands
// into, a toggle for each plug-in that switches it on and off, the adapter's
// set-up in the status bar, and File > Quit.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    HostWindow(Adapter *adapter, const QList<TollvanePlugin *> &plugins,
               QWidget *parent = nullptr);

    QPlainTextEdit *console() const { return m_console; }
    QLineEdit *commandLine() const { return m_commandLine; }
    QAction *pluginToggle(int index = 0) const { return m_pluginToggles.at(index); }
    QLabel *statusLabel() const { return m_statusLabel; }
    // File > Reconnect, for an adapter on a serial line; none otherwise.
    QAction *reconnectAction() const { return m_reconnect; }

public slots:
    // Sends a command to the adapter; its whole reply is shown when it has
    // come, and then the plug-ins are told that output has arrived.
    void runCommand(const QString &command);

protected:
    // Closing the host switches the plug-ins off, which closes their dialogs.
    void closeEvent(QCloseEvent *event) override;

private:
    QIcon switchIcon() const;
    void addPlugin(TollvanePlugin *plugin, QToolBar *toolBar, const QIcon &icon);
    void showReply(const QString &text);
    // In the status bar for a while, and on standard error.
    void showProblem(const QString &message);

    Adapter *m_adapter;
    QList<TollvanePlugin *> m_plugins;
    QPlainTextEdit *m_console;
    QLineEdit *m_commandLine;
    QList<QAction *> m_pluginToggles;
    QLabel *m_statusLabel;
    QAction *m_reconnect = nullptr;
};

#endif
