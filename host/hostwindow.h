#ifndef HOSTWINDOW_H
#define HOSTWINDOW_H

#include "connectdialog.h"

#include <QList>
#include <QMainWindow>
#include <QQueue>
#include <functional>
#include <memory>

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
class ConsoleView;
class DeviceWatcher;
class SessionLog;
class SessionRecorder;
class StatusParts;
class TollvanePlugin;
class WindowScript;

// A minimal Tollvane: the adapter's console, a line to type adapter commands
// into, a switch for each plug-in in the tool bar and the Plugins menu, the
// adapter's state in the status bar, File > Connect, Reconnect (by hand or
// by itself), Log to file, Record, Run script and Quit, Edit > Copy,
// Select All, Find and Clear, and View > Time stamps.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The console keeps the newest scrollback lines.
    static constexpr int DefaultScrollback = 10000;
    // Makes the adapter on a line and opens it; none, with *error saying
    // why, when it cannot.
    using LineMaker = std::function<std::unique_ptr<Adapter>(const LineChoice &line, QString *error)>;

    // The window drives the adapter given, which it does not own, and those
    // it makes with makeLine for File > Connect, which it does.
    HostWindow(Adapter *adapter, const QList<TollvanePlugin *> &plugins, int scrollback = DefaultScrollback,
               LineMaker makeLine = {}, QWidget *parent = nullptr);
    ~HostWindow() override;

    Adapter *adapter() const { return m_adapter; }

    QPlainTextEdit *console() const;
    ConsoleView *consoleView() const { return m_console; }
    QLineEdit *commandLine() const;
    QAction *pluginToggle(int index = 0) const { return m_pluginToggles.at(index); }
    StatusParts *statusParts() const { return m_status; }
    // File > Reconnect, enabled while a line that can be opened again is
    // closed.
    QAction *reconnectAction() const { return m_reconnect; }
    QAction *connectAction() const { return m_connect; }
    // File > Reconnect automatically: a lost line is opened again once its
    // device is back.
    QAction *autoReconnectAction() const { return m_autoReconnect; }
    void setAutoReconnect(bool on);
    // File > Log to file... and Record..., for the log and the recording
    // given, which follow every adapter the window drives.
    void setSessionFiles(SessionLog *log, SessionRecorder *recorder);
    QAction *logAction() const { return m_log; }
    QAction *recordAction() const { return m_record; }
    // Takes the keyboard back to the command line.
    QAction *commandLineAction() const { return m_toCommandLine; }
    QAction *clearAction() const { return m_clear; }
    // File > Run script..., and the status bar's Stop, shown while it runs.
    QAction *runScriptAction() const { return m_runScript; }
    QAction *stopScriptAction() const { return m_stopScript; }
    // The line File > Connect offers first: the one in use.
    void setLineChoice(const LineChoice &line) { m_line = line; }
    LineChoice lineChoice() const { return m_line; }
    // View > Time stamps: each console line's time of arrival beside it.
    QAction *timeStampsAction() const { return m_timeStamps; }
    // The line in use could not be opened, for the reason given: the window
    // holds it as lost, to be opened again by hand or once its device is back.
    void holdLost(const QString &why);

public slots:
    // Sends a command to the adapter; its whole reply is shown when it has
    // come, and then the plug-ins are told that output has arrived. False
    // when the adapter did not take it.
    bool runCommand(const QString &command);
    // Turns to the adapter on this line, from the simulation or another
    // line, and asks it for the set-up the plug-ins asked for; false, saying
    // why (and in *error), when the line cannot be opened, and the adapter
    // is kept. The line in use, at another speed or frame, is let go of
    // first, and opened again as it was if the new one fails.
    bool connectLine(const LineChoice &line, QString *error = nullptr);
    // Runs a script file in the window (WindowScript); false, saying why,
    // when it cannot run.
    bool runScript(const QString &fileName);

protected:
    // Closing the host switches the plug-ins off, which closes their dialogs.
    void closeEvent(QCloseEvent *event) override;
    // Escape stops a script, unless it closes the find bar.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createActions();
    void createLineActions();
    void createFileActions();
    void createEditActions();
    void createMenus();
    void createConsole(int scrollback);
    void createStatusBar();
    void addPlugins(const QList<TollvanePlugin *> &plugins);
    void addPlugin(TollvanePlugin *plugin, const QIcon &icon);
    QIcon switchIcon() const;
    void switchPluginsOff();

    void useAdapter(Adapter *adapter);
    void chooseLine();
    // Edit > Clear, once no command waits for its reply.
    void clearConsole();
    void showReply(const QString &text);
    void showStatus();
    // In the status bar until the user's next action or the line is back,
    // and on standard error; while the line is lost, the loss stays in the
    // status bar and the adapter's problems go to standard error alone.
    void showProblem(const QString &message);
    void watchForDevice();
    void chooseSessionFile(QAction *action);
    // What went wrong with what the user asked for: said in the status bar
    // even while the line is lost.
    void showFailure(const QString &message);
    // The user does something new: what failed before is no longer news,
    // but a line still lost is.
    void startAction();
    QString lostMessage() const;
    // A typed command the adapter refused goes back into the empty command
    // line, to be put right.
    void giveBackRefused(bool refused);
    // A plug-in's request now, or after the script that runs.
    void request(const std::function<void()> &call);
    void showScriptState();

    Adapter *m_adapter = nullptr;
    LineMaker m_makeLine;
    // The adapter made here, when it is the one in use.
    std::unique_ptr<Adapter> m_made;
    LineChoice m_line;
    // The loss of the line, kept in the status bar until the line is back.
    QString m_lost;
    QList<TollvanePlugin *> m_plugins;
    ConsoleView *m_console = nullptr;
    bool m_clearWaiting = false;
    CommandLine *m_commandLine = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_pluginMenu = nullptr;
    QList<QAction *> m_pluginToggles;
    StatusParts *m_status = nullptr;
    QAction *m_connect = nullptr;
    QAction *m_reconnect = nullptr;
    QAction *m_autoReconnect = nullptr;
    DeviceWatcher *m_watcher = nullptr;
    QAction *m_log = nullptr;
    QAction *m_record = nullptr;
    SessionLog *m_sessionLog = nullptr;
    SessionRecorder *m_recorder = nullptr;
    WindowScript *m_script = nullptr;
    QAction *m_runScript = nullptr;
    QAction *m_stopScript = nullptr;
    QWidget *m_scriptBar = nullptr;
    QLabel *m_scriptLine = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_toCommandLine = nullptr;
    // Each command sent and awaiting its reply, in order: the typed ones as
    // typed, the plug-ins' empty.
    QQueue<QString> m_awaiting;
    QAction *m_copy = nullptr;
    QAction *m_selectAll = nullptr;
    QAction *m_find = nullptr;
    QAction *m_findNext = nullptr;
    QAction *m_findPrevious = nullptr;
    QAction *m_clear = nullptr;
    QAction *m_timeStamps = nullptr;
};

#endif
