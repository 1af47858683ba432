#ifndef DEMO_H
#define DEMO_H

#include <QString>

class BusAdapter;
class HostWindow;
class SerialAdapter;

// Tries the window's first plug-in end to end without a user: switch on,
// Test, a few Reads, switch off, printing what the dialog and the box
// showed. Optionally saves a picture of the windows after a reading. Returns
// the process's exit code.
int runDemo(HostWindow &window, BusAdapter &adapter, const QString &screenshot, bool verbose);

// The same over a serial line, on the real clock, against whatever adapter
// is on it: the chip's registers cannot be seen from here, so each reading
// is held to the six bytes of its reply in the console.
int runLineDemo(HostWindow &window, SerialAdapter &line, const QString &screenshot, bool verbose);

#endif
