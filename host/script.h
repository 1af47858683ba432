#ifndef SCRIPT_H
#define SCRIPT_H

#include <QString>

class BusAdapter;
class SerialAdapter;

// Runs an adapter session from a file ("-" for standard input; pipes and
// terminals too) and prints the console as minihost's window would show it.
// The adapter is first set up as the plug-in asks (hex format, I2C mode,
// supply and pull-ups on); then each line is one that runScriptLine() takes:
// adapter commands such as [0x3C 0x0A][0x3D rrr], set-up lines, "wait MS",
// blanks and # comments. Returns the process's exit code: 2, with a message
// naming the line, for a line it cannot take.
int runScript(BusAdapter &adapter, const QString &fileName);

// The same on an adapter on a serial line, on the real clock: each line goes
// to the adapter's console (set-up lines too, in its own words) and waits for
// its reply; "wait MS" waits. A line lost is opened again up to reconnect
// times, a second apart; after that the script fails with exit code 1.
int runLineScript(SerialAdapter &line, const QString &fileName, int reconnect);

#endif
