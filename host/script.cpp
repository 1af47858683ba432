#include "script.h"
#include "busadapter.h"

#include <QFile>
#include <QTextStream>
#include <climits>

namespace {

// The number after a directive, or -1 when it is not a whole number >= 0.
qint64 number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

} // namespace

int runScript(BusAdapter &adapter, const QString &fileName)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QFile file(fileName);
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Text;
    const bool opened = fileName == QLatin1String("-") ? file.open(stdin, mode) : file.open(mode);
    if (!opened) {
        err << "minihost: cannot read the script " << fileName << ": " << file.errorString() << Qt::endl;
        return 2;
    }

    adapter.setFormat(BusAdapter::HexFormat);
    adapter.setMode(BusAdapter::I2cMode);
    adapter.setSupply(true);
    adapter.setPullup(true);

    QTextStream in(&file);
    for (int lineNumber = 1; !in.atEnd(); ++lineNumber) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString directive = words.first();
        const QString argument = words.value(1);
        const bool onOff = argument == QLatin1String("on") || argument == QLatin1String("off");
        QString refusal;
        if (directive == QLatin1String("wait") || directive == QLatin1String("format")
            || directive == QLatin1String("mode")) {
            const qint64 value = number(argument);
            const bool wait = directive == QLatin1String("wait");
            // Some thirty years of simulated time at the most, so that the
            // clock cannot run over.
            if (words.size() != 2 || value < 0 || (wait && value > 1000000000000LL))
                refusal = directive + (wait ? " wants whole milliseconds, at most 10^12"
                                            : " wants one whole number");
            else if (wait)
                adapter.clock().advance(value);
            else if (directive == QLatin1String("format"))
                adapter.setFormat(int(qMin<qint64>(value, INT_MAX)));
            else
                adapter.setMode(int(qMin<qint64>(value, INT_MAX)));
        } else if (directive == QLatin1String("supply") || directive == QLatin1String("pullup")
                   || directive == QLatin1String("chip")) {
            const bool on = argument == QLatin1String("on");
            if (words.size() != 2 || !onOff)
                refusal = directive + " wants on or off";
            else if (directive == QLatin1String("supply"))
                adapter.setSupply(on);
            else if (directive == QLatin1String("pullup"))
                adapter.setPullup(on);
            else
                adapter.setChipOnBus(on);
        } else {
            out << adapter.execute(line) << Qt::endl;
        }
        if (!refusal.isEmpty()) {
            err << "minihost: " << fileName << ", line " << lineNumber << ": " << refusal
                << ": " << line << Qt::endl;
            return 2;
        }
    }
    return 0;
}
