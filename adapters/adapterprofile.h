#ifndef ADAPTERPROFILE_H
#define ADAPTERPROFILE_H

#include "replycollector.h"

#include <QMap>
#include <QString>

// What minihost needs to know of an adapter on a serial line: the console
// command for each set-up request, the line ending it wants after a
// command, what it is greeted with, and how its output ends. Read from a
// JSON file; docs/line.md tells the format.
struct AdapterProfile
{
    QString lineEnding;
    // Sent as it is when the line opens, which a console answers with its
    // prompt; empty for none.
    QString greeting;
    // By request and value, as the host numbers them: "format" 0, "mode" 4,
    // "supply" on...
    QMap<QString, QMap<QString, QString>> commands;
    // Sent, with a space and a counter after it, before the next command
    // when the adapter may be out of step: a line it answers harmlessly,
    // whose echo tells the stale output before it from what follows.
    QString sync = QStringLiteral("sync");
    // The collector keeps 768 characters of a line: the sync line, the
    // prompt before its echo and the counter after it must fit.
    static constexpr int MaxSync = 500;
    ReplyCollector::Ending ending;

    // The console command for a request, or an empty string when the
    // profile has none for that value.
    QString command(const QString &request, const QString &value) const;

    // A command goes out as one line: a line break or another control
    // character in it would make it several, with replies the host does not
    // expect.
    static bool isOneLine(const QString &text);
    // The greeting as the adapter echoes it: without its line ending.
    static QString greetingLine(const QString &greeting);

    // The profile of our own simulated adapter, the default.
    static AdapterProfile simulated();
    // False, with *error saying why, when the file cannot be read or is not
    // a profile.
    static bool load(const QString &fileName, AdapterProfile *profile, QString *error);
};

#endif
