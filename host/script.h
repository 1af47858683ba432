#ifndef SCRIPT_H
#define SCRIPT_H

#include <QString>

class Adapter;

// Runs an adapter session from a file ("-" for standard input; pipes and
// terminals too) and prints the console as minihost's window would show it.
// The adapter is first set up as the plug-in asks (hex format, I2C mode,
// supply and pull-ups on); then each line is a line of the adapter's
// console, which waits for its reply, "wait MS", which lets that much time
// pass, a blank or a # comment. A line lost is opened again up to reconnect
// times, each once the device is back or after a while, or for
// AutoReconnect as often as it goes. Returns the process's exit code: 2, with a message
// naming the line, for a line that cannot be taken (the simulation refuses
// what it cannot take); 1 when a command got no complete reply (after
// running the rest), or the line was lost for good.
constexpr int AutoReconnect = -1;
int runScript(Adapter &adapter, const QString &fileName, int reconnect);

#endif
