#ifndef WINDOWSCRIPT_H
#define WINDOWSCRIPT_H

#include "adapter.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class Script;

// A script file run in minihost's window, by the checks and waits of
// minihost --script but without its set-up: each command waits for its
// reply, and the console shows both as the adapter's text. What else the
// window would send meanwhile waits (holds()) and goes once the script has
// ended, so that every reply from the first command on is the script's.
// Stop ends it between two commands; the line's loss, a line that cannot be
// taken or a command the adapter refuses end it too.
//
// The window runs a regular file only: opening or reading a pipe or a
// terminal could hold the window up for as long as its writer likes.
class WindowScript : public QObject
{
    Q_OBJECT

public:
    explicit WindowScript(QObject *parent = nullptr);
    ~WindowScript() override;

    // Checks the whole script and starts it on the adapter once that has
    // answered what it was sent before; false, with *why as minihost
    // --script says it, when it cannot run.
    bool start(Adapter *adapter, const QString &fileName, QString *why);
    bool isRunning() const { return bool(m_script); }
    // Whether the adapter's replies are the script's: from its first
    // command to its end.
    bool ownsReplies() const { return isRunning() && m_phase != Phase::Starting; }
    // "line 12 of 200": where the run is.
    QString progress() const;
    // While the script runs, keeps the request to be carried out, in the
    // order asked, once it has ended; false when no script runs.
    bool holds(const std::function<void()> &request);

public slots:
    // At once in a wait, else once the command sent has its reply.
    void stop();

signals:
    void progressed();
    // How the run ended, in a sentence; whole when every command ran and
    // had its whole reply.
    void finished(const QString &how, bool whole);

private:
    // Starting: what the window sent before is answered first. Answering:
    // a command's reply is awaited. Pausing: a wait. Ending: the adapter's
    // last output after the last reply.
    enum class Phase { Starting, Answering, Pausing, Ending };

    void nextLine();
    void replied(const QString &text, Adapter::Outcome outcome);
    void idled();
    void lost();
    void timedOut();
    void waitForIdle(Phase phase);
    void finish(const QString &how, bool toItsEnd = false);

    std::unique_ptr<Script> m_script;
    Adapter *m_adapter = nullptr;
    QString m_fileName;
    int m_lines = 0;
    Phase m_phase = Phase::Starting;
    int m_number = 0;
    QString m_command;
    int m_incomplete = 0;
    bool m_stopping = false;
    QDeadlineTimer m_waitEnd;
    // A wait's end, or the deadline of a reply or of the adapter's idling.
    QTimer m_timer;
    QList<std::function<void()>> m_held;
};

#endif
