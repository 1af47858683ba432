#ifndef DEMO_H
#define DEMO_H

#include <QString>

class BusAdapter;
class HostWindow;

// Tries the window's first plug-in end to end without a user: switch on,
// Test, a few Reads, switch off, printing what the dialog and the box
// showed. Optionally saves a picture of the windows after a reading. Returns
// the process's exit code.
int runDemo(HostWindow &window, BusAdapter &adapter, const QString &screenshot, bool verbose);

#endif
