#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

// A program run as its user runs it (minihost, the installed minihost, the
// scripts): a process of its own with no display, started in a folder of the
// test's choosing.

#include "childprocess.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;

    // Where a program of ours says what it has to say: standard output when
    // it succeeds, standard error when it does not.
    const QString &said() const { return exitCode == 0 ? out : err; }
};

// Merged: standard error goes into out, interleaved as it was written.
// OutputFull: standard output is /dev/full, where every write fails.
enum class Channels { Separate, Merged, OutputFull };

// The desktop's configuration folder for the programs this test runs, new
// for the test and gone with it: they neither read nor write the user's
// settings, nor those of another test.
inline QString testConfigHome()
{
    static const QTemporaryDir folder;
    return folder.path();
}

inline QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), testConfigHome());
    return environment;
}

inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
                              const QByteArray &input = QByteArray(),
                              const QString &folder = QString(),
                              Channels channels = Channels::Separate,
                              const QProcessEnvironment &environment = withoutDisplay())
{
    ChildProcess host;
    host.setProcessEnvironment(environment);
    host.setWorkingDirectory(folder);
    if (channels == Channels::Merged)
        host.setProcessChannelMode(QProcess::MergedChannels);
    else if (channels == Channels::OutputFull)
        host.setStandardOutputFile(QStringLiteral("/dev/full"));
    host.start(program, arguments);
    host.write(input);
    host.closeWriteChannel();
    // The wait runs the event loop, so that what the test serves meanwhile,
    // a relay on a serial line say, goes on working.
    QEventLoop loop;
    QObject::connect(&host, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&host, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    if (host.state() != QProcess::NotRunning)
        loop.exec();
    ProgramRun run;
    run.finished = host.state() == QProcess::NotRunning && host.error() != QProcess::FailedToStart
                   && host.exitStatus() == QProcess::NormalExit;
    run.exitCode = host.exitCode();
    run.out = QString::fromLocal8Bit(host.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(host.readAllStandardError());
    return run;
}

// A link's name in folder that no other run of the tests shares: minihost
// writes a lock file LCK..NAME for a link it opens the line by.
inline QString linkIn(const QTemporaryDir &folder, const QString &name)
{
    return folder.filePath(QFileInfo(folder.path()).fileName() + QLatin1Char('-') + name);
}

// A terminal just made is no one's: a lock file of its name was left by a
// program killed on an earlier terminal of that number.
inline void forgetLocksOf(const QByteArray &terminal)
{
    if (terminal.startsWith("/dev/"))
        QFile::remove(QStringLiteral("/var/lock/LCK..") + QString::fromLocal8Bit(terminal.mid(5)).replace(QLatin1Char('/'), QLatin1Char('_')));
}

// Whether nobody, whom the permission rows run programs as, may reach the
// program: a build in a folder only its owner may enter (a scratch clone's)
// cannot be tried so, and such a row is skipped rather than failed.
inline bool nobodyMayRun(const QString &setpriv, const QString &program)
{
    const ProgramRun run = runProgram(setpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                QStringLiteral("--clear-groups"), QStringLiteral("test"),
                                                QStringLiteral("-x"), program});
    return run.finished && run.exitCode == 0;
}

#endif
