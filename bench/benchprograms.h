#ifndef BENCHPROGRAMS_H
#define BENCHPROGRAMS_H

// The programs the bench runs, simadapter and minihost of this build, all
// started and stopped here; and minihost's script runner run in-process.

#include "childprocess.h"
#include "script.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The bench's own program run as its bare client: the option, then the line.
inline constexpr char BareRelayOption[] = "--bare-relay";

// What every program the bench starts runs in: it dies with the bench,
// however the bench ends.
using Program = ChildProcess;

inline bool startProgram(Program &program, const QString &path, const QStringList &arguments, QString *error)
{
    program.start(path, arguments);
    if (program.waitForStarted(5000))
        return true;
    *error = path + QStringLiteral(" did not start: ") + program.errorString();
    return false;
}

inline void stopProgram(Program &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// simadapter at the given rate (0: unpaced); *device is its line.
inline bool startSimadapter(Program &simadapter, int baud, QString *device, QString *error)
{
    simadapter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startProgram(simadapter, QStringLiteral(SIMADAPTER_PATH),
                      {QStringLiteral("--baud"), QString::number(baud)}, error))
        return false;
    if (!simadapter.waitForReadyRead(5000)) {
        *error = QStringLiteral("simadapter named no line: ") + simadapter.errorString();
        return false;
    }
    *device = QString::fromLocal8Bit(simadapter.readLine()).trimmed();
    return true;
}

// minihost's own script runner, in-process, what it prints going nowhere:
// it is not what is measured.
inline int runScriptSilently(Adapter &adapter, const QString &fileName)
{
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    const int code = runScript(adapter, fileName, 0);
    std::fflush(stdout);
    ::dup2(kept, STDOUT_FILENO);
    ::close(kept);
    return code;
}

#endif
