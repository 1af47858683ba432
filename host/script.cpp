#include "script.h"
#include "busadapter.h"
#include "eventwait.h"
#include "scriptline.h"
#include "serialadapter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <functional>

namespace {

// Runs line() on each line of the file, to its end or to the first line
// that returns an exit code other than 0; returns that code.
int forEachLine(const QString &fileName, const std::function<int(int, const QString &)> &line)
{
    QFile file(fileName);
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Text;
    const bool opened = fileName == QLatin1String("-") ? file.open(stdin, mode) : file.open(mode);
    if (!opened) {
        QTextStream(stderr) << "minihost: cannot read the script " << fileName << ": " << file.errorString()
                            << Qt::endl;
        return 2;
    }
    // Read to the end, not while atEnd() is false: a pipe or a terminal has
    // nothing buffered before its first read.
    QTextStream in(&file);
    QString text;
    for (int number = 1; in.readLineInto(&text); ++number) {
        if (const int code = line(number, text))
            return code;
    }
    return 0;
}

} // namespace

int runScript(BusAdapter &adapter, const QString &fileName)
{
    adapter.setUpForI2c();
    return forEachLine(fileName, [&](int number, const QString &line) {
        QString refusal;
        const QString shown = runScriptLine(adapter, line, &refusal);
        if (!refusal.isEmpty()) {
            QTextStream(stderr) << "minihost: " << fileName << ", line " << number << ": " << refusal << ": "
                                << line.trimmed() << Qt::endl;
            return 2;
        }
        if (!shown.isEmpty())
            QTextStream(stdout) << shown << Qt::endl;
        return 0;
    });
}

int runLineScript(SerialAdapter &line, const QString &fileName, int reconnect)
{
    QTextStream out(stdout);
    int replies = 0;
    QObject::connect(&line, &Adapter::reply, [&](const QString &text) {
        out << text << Qt::endl;
        ++replies;
    });
    QObject::connect(&line, &Adapter::output, [&](const QString &text) { out << text << Qt::endl; });
    QObject::connect(&line, &Adapter::problem,
                     [](const QString &message) { QTextStream(stderr) << "minihost: " << message << Qt::endl; });
    const auto settled = [&line] { return !line.busy(); };
    // A lost line is opened again, a second apart, as often as asked.
    int triesLeft = reconnect;
    const auto lineBack = [&] {
        QString error;
        while (!line.isOpen() && triesLeft-- > 0) {
            runEventsUntil([] { return false; }, 1000);
            if (line.open(&error))
                runEventsUntil(settled, 60000);
        }
        return line.isOpen();
    };

    line.setUpForI2c();
    runEventsUntil(settled, 60000);
    return forEachLine(fileName, [&](int number, const QString &text) {
        const ScriptLine read(text);
        if (!read.refusal.isEmpty()) {
            QTextStream(stderr) << "minihost: " << fileName << ", line " << number << ": " << read.refusal
                                << ": " << text.trimmed() << Qt::endl;
            return 2;
        }
        if (read.command.isEmpty())
            return 0;
        if (read.wait) {
            runEventsUntil([] { return false; }, read.waitMs);
        } else if (line.isOpen() || lineBack()) {
            const int before = replies;
            line.send(read.command);
            runEventsUntil([&] { return replies > before || !line.isOpen(); }, 60000);
        }
        if (!line.isOpen() && !lineBack()) {
            QTextStream(stderr) << "minihost: the line " << line.device() << " was lost at line " << number
                                << " of " << fileName << Qt::endl;
            return 1;
        }
        return 0;
    });
}
