#ifndef SERVEDADAPTER_H
#define SERVEDADAPTER_H

// simadapter started as its user starts it, for the tests that open its line.

#include "programrun.h"

#include <QByteArray>
#include <QStringList>

// simadapter serving on its pseudo-terminal, until the test is done with it.
class Served
{
public:
    explicit Served(const QStringList &arguments = {})
    {
        process.setProcessEnvironment(withoutDisplay());
        process.start(QStringLiteral(SIMADAPTER_PATH), arguments);
        while (!process.canReadLine() && process.waitForReadyRead(20000)) {
        }
        path = process.readLine().trimmed();
        forgetLocksOf(path);
    }
    ~Served()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    ChildProcess process;
    QByteArray path;
};

#endif
