#ifndef SCRIPTLINE_H
#define SCRIPTLINE_H

#include <QString>

class BusAdapter;

// One line of a session script, run on the adapter: a console line (a bus
// command, "help"), a set-up line ("format 0", "supply on", "chip off" ...),
// "wait MS" to let MS milliseconds of simulated time pass, or nothing at all
// (blank, or a # comment, which may also follow a command). Returns what the
// console shows for it, empty for set-up lines, waits and comments. A line
// that cannot be taken changes nothing and leaves *refusal saying why.
QString runScriptLine(BusAdapter &adapter, const QString &line, QString *refusal);

#endif
