#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// A program a test or the bench starts: it is killed when the process that
// started it dies, however that ends, so that no hung program is left behind.
class ChildProcess : public QProcess
{
public:
    ChildProcess()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        setChildProcessModifier([this] { dieWithParent(); });
#endif
    }

protected:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    void setupChildProcess() override { dieWithParent(); }
#endif

private:
    // In the child, between fork and exec. A parent that died before the
    // signal was set is seen as a new parent.
    void dieWithParent() const
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != m_parent)
            ::_exit(127);
    }

    const pid_t m_parent = ::getpid();
};

#endif
