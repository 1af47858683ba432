#include "scriptline.h"
#include "busadapter.h"

#include <QStringList>

QString runScriptLine(BusAdapter &adapter, const QString &line, QString *refusal)
{
    const QString command = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
    if (command.isEmpty())
        return QString();
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.first() == QLatin1String("wait")) {
        bool number = false;
        const qint64 ms = words.value(1).toLongLong(&number);
        // A longer wait is a typing error, not a session.
        if (words.size() != 2 || !number || ms < 0 || ms > 1000000000000LL)
            *refusal = QStringLiteral("wait wants whole milliseconds, at most 10^12");
        else
            adapter.clock().advance(ms);
        return QString();
    }
    if (adapter.setUp(command, refusal) != BusAdapter::NotSetUp)
        return QString();
    return adapter.execute(command);
}
