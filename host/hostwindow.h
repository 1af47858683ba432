#ifndef HOSTWINDOW_H
#define HOSTWINDOW_H

#include <QList>
#include <QMainWindow>

QT_BEGIN_NAMESPACE
class QAction;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolBar;
QT_END_NAMESPACE
class Adapter;
class CommandLine;
class TollvanePlugin;

// A minimal Tollvane: the adapter's console, a line to type adapter commands
// into, a switch for each plug-in in the tool bar and the Plugins menu, the
// adapter's state in the status bar, and File > Reconnect and Quit.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The console keeps the newest scrollback lines.
    static constexpr int DefaultScrollback = 10000;

    HostWindow(Adapter *adapter, const QList<TollvanePlugin *> &plugins, int scrollback = DefaultScrollback,
               QWidget *parent = nullptr);

    QPlainTextEdit *console() const { return m_console; }
    QLineEdit *commandLine() const;
    QAction *pluginToggle(int index = 0) const { return m_pluginToggles.at(index); }
    QLabel *statusLabel() const { return m_statusLabel; }
    // File > Reconnect, enabled while a line that can be opened again is
    // closed.
    QAction *reconnectAction() const { return m_reconnect; }

public slots:
    // Sends a command to the adapter; its whole reply is shown when it has
    // come, and then the plug-ins are told that output has arrived. False
    // when the adapter did not take it.
    bool runCommand(const QString &command);

protected:
    // Closing the host switches the plug-ins off, which closes their dialogs.
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createConsole(int scrollback);
    void createStatusBar();
    void addPlugins(const QList<TollvanePlugin *> &plugins);
    void addPlugin(TollvanePlugin *plugin, const QIcon &icon);
    QIcon switchIcon() const;

    void useAdapter(Adapter *adapter);
    void appendToConsole(const QString &text);
    void showReply(const QString &text);
    void showOutput(const QString &text, bool heldBack);
    void showStatus();
    // In the status bar for a while, and on standard error.
    void showProblem(const QString &message);

    Adapter *m_adapter = nullptr;
    QList<TollvanePlugin *> m_plugins;
    QPlainTextEdit *m_console = nullptr;
    CommandLine *m_commandLine = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_pluginMenu = nullptr;
    QList<QAction *> m_pluginToggles;
    QLabel *m_statusLabel = nullptr;
    QAction *m_reconnect = nullptr;
    QAction *m_quit = nullptr;
};

#endif
