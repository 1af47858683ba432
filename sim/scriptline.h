#ifndef SCRIPTLINE_H
#define SCRIPTLINE_H

#include <QString>
#include <QtGlobal>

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

#endif
