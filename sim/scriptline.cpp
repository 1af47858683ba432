#include "scriptline.h"

#include <QStringList>

ScriptLine::ScriptLine(const QString &line)
    : command(line.left(line.indexOf(QLatin1Char('#'))).trimmed())
{
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.value(0) != QLatin1String("wait"))
        return;
    wait = true;
    bool number = false;
    waitMs = words.value(1).toLongLong(&number);
    // A longer wait is a typing error, not a session.
    if (words.size() != 2 || !number || waitMs < 0 || waitMs > 1000000000000LL)
        refusal = QStringLiteral("wait wants whole milliseconds, at most 10^12");
}
