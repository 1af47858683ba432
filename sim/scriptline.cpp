/*
 * Reads one line of a session script and carries it out: a wait advances the adapter's clock, a
 * set-up line goes to setUp(), and what is left goes to execute(), whose answer is returned after
 * the prompt.
 */
#include "scriptline.h"
#include "busadapter.h"

#include <QStringList>

// Without a '#' indexOf gives -1, and left(-1) keeps the whole line.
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

QString runScriptLine(BusAdapter &adapter, const QString &line, QString *refusal)
{
    const ScriptLine read(line);
    *refusal = read.refusal;
    if (read.command.isEmpty() || !refusal->isEmpty())
        return QString();
    if (read.wait) {
        adapter.clock().advance(read.waitMs);
        return QString();
    }
    // Done or refused, a set-up line gives no output.
    if (adapter.setUp(read.command, refusal) != BusAdapter::NotSetUp)
        return QString();
    // A bus command leaves the prompt as it was.
    return adapter.prompt() + adapter.execute(read.command);
}
