#ifndef SCRIPT_H
#define SCRIPT_H

#include <QString>
#include <memory>

class Adapter;
class ScriptReader;

// For reconnect: as often as the line goes.
constexpr int AutoReconnect = -1;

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
    explicit Script(const QString &fileName);
    ~Script();

    // Opens the script and checks it if it can be read twice; 0 when it can
    // run, else 2 with the reason said.
    int open();
    // Returns the process's exit code: 2, with a message naming the line, for
    // a line that cannot be taken (the adapter refuses what it cannot take);
    // 1 when a command got no complete reply (after running the rest), or
    // the line was lost for good.
    int run(Adapter &adapter, int reconnect);

private:
    const QString m_fileName;
    std::unique_ptr<ScriptReader> m_reader;
};

// Opens and runs the script; its exit code.
int runScript(Adapter &adapter, const QString &fileName, int reconnect);

#endif
