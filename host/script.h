#ifndef SCRIPT_H
#define SCRIPT_H

#include <QString>
#include <memory>

class Adapter;
class ScriptReader;
struct ScriptLine;

// For reconnect: as often as the line goes.
constexpr int AutoReconnect = -1;
// Longer than any reply takes to end, at its time-out or its bound.
constexpr int ScriptReplyWaitMs = 60000;

// An adapter session from a file ("-" for standard input; pipes and
// terminals too), run as minihost's window would show its console. The
// adapter is first set up as the plug-in asks (hex format, I2C mode, supply
// and pull-ups on); then each line is a line of the adapter's console, which
// waits for its reply, "wait MS", which lets that much time pass, a blank or
// a # comment. A line lost is opened again up to reconnect times, each once
// the device is back or after a while, or for AutoReconnect as often as it
// goes.
//
// A line with a control character, one longer than an adapter's line or a
// "wait" that cannot be read is refused with its file and line number: a
// regular file is checked whole before anything is sent, a pipe each line
// before it is sent. No more than an adapter's line of it is ever held.
class Script
{
public:
    // A line read for a run of one's own: one that can be taken, the end,
    // or one that cannot.
    enum class Next { Line, End, Refused };

    explicit Script(const QString &fileName);
    ~Script();

    // Opens the script and checks it if it can be read twice; 0 when it can
    // run, else 2 with the reason said, or put in *why when asked for.
    int open(QString *why = nullptr);
    // How many lines open() found in a script that can be read twice.
    int lineCount() const { return m_lines; }
    // For a run of one's own, after open(): the next line, checked as open()
    // checks it, with its text and number; Refused with the reason in *why.
    Next next(ScriptLine *line, QString *text, int *number, QString *why);
    // What run() says of a command at line number the adapter refused with
    // this reply.
    QString refusal(int number, const QString &reply, const QString &text) const;
    // Returns the process's exit code: 2, with a message naming the line, for
    // a line that cannot be taken (the adapter refuses what it cannot take);
    // 1 when a command got no complete reply (after running the rest), or
    // the line was lost for good.
    int run(Adapter &adapter, int reconnect);

private:
    const QString m_fileName;
    std::unique_ptr<ScriptReader> m_reader;
    int m_lines = 0;
};

// Opens and runs the script; its exit code.
int runScript(Adapter &adapter, const QString &fileName, int reconnect);

#endif
