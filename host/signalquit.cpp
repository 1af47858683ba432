#include "signalquit.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
// [0] is written by the handler, [1] read by the event loop.
int pair[2] = {-1, -1};

} // namespace

SignalQuit::SignalQuit(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    // A handler never waits on a full pipe; one byte pending is enough.
    ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(pair[1], &number, 1) == 1) {
            m_caught = number;
            emit asked(number);
        }
    });
    struct sigaction action = {};
    action.sa_handler = &SignalQuit::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // One ignored when minihost started (nohup, a shell's background job)
    // stays ignored, as its starter asked.
    for (const int number : Signals) {
        struct sigaction before = {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(number, &action, nullptr);
    }
}

SignalQuit::~SignalQuit()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : Signals) {
        struct sigaction now = {};
        if (::sigaction(number, nullptr, &now) == 0 && now.sa_handler == &SignalQuit::handle)
            ::sigaction(number, &action, nullptr);
    }
    delete m_notifier;
    for (int &end : pair) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void SignalQuit::handle(int signalNumber)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    if (::write(pair[0], &number, 1) < 0) {
        // Full: a signal is on its way already.
    }
    errno = saved;
}
