#ifndef SCRIPT_H
#define SCRIPT_H

#include <QString>

class BusAdapter;

// Runs an adapter session from a file ("-" for standard input) and prints
// the console as minihost's window would show it. The adapter is first set
// up as the plug-in asks (hex format, I2C mode, supply and pull-ups on);
// then each line is one of:
//   an adapter command        [0x3C 0x0A][0x3D rrr]
//   wait MS                   lets MS milliseconds of simulated time pass
//   format N, mode N          the host's numbers, as setFormat and setMode
//   supply on|off, pullup on|off
//   chip on|off               the chip on the bus, or taken off it
// Blank lines and lines beginning with # are skipped. Returns the process's
// exit code: 2, with a message naming the line, for a line it cannot take.
int runScript(BusAdapter &adapter, const QString &fileName);

#endif
