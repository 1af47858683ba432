#ifndef DEMO_H
#define DEMO_H

#include <QString>

class Adapter;
class HostWindow;

struct DemoOptions
{
    QString screenshot;
    bool verbose = false;
    // The pauses between presses, as a user takes them: simulated time
    // in-process, real time on a line. Negative for the usual: a second
    // before Test and before the first Read, then five.
    int pauseMs = -1;
};

// Tries the window's first plug-in end to end without a user: switch on,
// Test, a few Reads, switch off, printing what the dialog and the box
// showed against what the chip held, where the adapter lets it be seen, or
// else against the bytes of each reply. Optionally saves a picture of the
// windows after a reading. Returns the process's exit code.
int runDemo(HostWindow &window, Adapter &adapter, const DemoOptions &options);

#endif
