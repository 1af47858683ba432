#include "script.h"
#include "busadapter.h"
#include "scriptline.h"

#include <QFile>
#include <QTextStream>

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

    adapter.setUpForI2c();
    // Read to the end, not while atEnd() is false: a pipe or a terminal has
    // nothing buffered before its first read.
    QTextStream in(&file);
    QString line;
    for (int lineNumber = 1; in.readLineInto(&line); ++lineNumber) {
        QString refusal;
        const QString shown = runScriptLine(adapter, line, &refusal);
        if (!refusal.isEmpty()) {
            err << "minihost: " << fileName << ", line " << lineNumber << ": " << refusal << ": "
                << line.trimmed() << Qt::endl;
            return 2;
        }
        if (!shown.isEmpty())
            out << shown << Qt::endl;
    }
    return 0;
}
