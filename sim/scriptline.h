#ifndef SCRIPTLINE_H
#define SCRIPTLINE_H

#include <QString>
#include <QtGlobal>

class BusAdapter;

// One line of a session script, read: a console line (a bus command, a
// set-up line such as "format 0" or "chip off", "help"), "wait MS", or
// nothing at all (blank, or a # comment, which may also follow a command).
struct ScriptLine
{
    QString command;
    bool wait = false;
    qint64 waitMs = 0;
    // Why the line cannot be taken, if it cannot.
    QString refusal;

    explicit ScriptLine(const QString &line);
};

// Runs the line on the simulated adapter, where a wait lets simulated time
// pass. Returns what the console shows for it, empty for set-up lines,
// waits and comments. A line that cannot be taken changes nothing and
// leaves *refusal saying why.
QString runScriptLine(BusAdapter &adapter, const QString &line, QString *refusal);

#endif
