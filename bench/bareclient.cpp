/*
 * Sends a command over a raw, non-blocking terminal and polls until the bytes read end with the
 * prompt, timed on a monotonic clock. relay() puts the same round trip behind standard input and
 * output. Bytes left over from before count as part of the next reply, so a caller that wants none
 * of them calls drain() first. startReader() stands apart: its child process opens the device for
 * itself and blocks in read().
 */
#include "bareclient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool endsWith(const std::string &text, const std::string &end)
{
    // The sizes are compared first, as the subtraction would wrap round for a text shorter than
    // the prompt.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

BareClient::BareClient(const std::string &device)
{
    m_fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    if (m_fd >= 0 && ::tcgetattr(m_fd, &raw) == 0) {
        // As any host opens a line: raw, eight bits, no flow control.
        ::cfmakeraw(&raw);
        if (::tcsetattr(m_fd, TCSANOW, &raw) == 0)
            return;
    }
    // errno is read before close(), which may overwrite it.
    m_error = device + ": " + std::strerror(errno);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

BareClient::~BareClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void BareClient::drain()
{
    char bytes[4096];
    // Ends once nothing is waiting, because the descriptor is non-blocking; on a blocking one it
    // would hang here.
    while (::read(m_fd, bytes, sizeof bytes) > 0) {
    }
}

double BareClient::roundTrip(const std::string &command, const std::string &prompt, int timeoutMs,
                             std::string *reply)
{
    reply->clear();
    const std::string line = command + "\r\n";
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    size_t written = 0;
    // Writes and reads take turns, so the echo of a long command is taken in while the rest still
    // goes out.
    while (true) {
        if (written < line.size()) {
            const ssize_t put = ::write(m_fd, line.data() + written, line.size() - written);
            if (put > 0)
                written += size_t(put);
            else if (errno != EAGAIN) {
                m_error = std::string("cannot write: ") + std::strerror(errno);
                return -1;
            }
        }
        char bytes[4096];
        const ssize_t got = ::read(m_fd, bytes, sizeof bytes);
        if (got > 0) {
            reply->append(bytes, size_t(got));
            // The prompt counts only at the very end and once the whole line is out: with "I2C>",
            // a reply ending in "I2C>" is done, one ending in "I2C>x" is read further.
            if (written == line.size() && endsWith(*reply, prompt))
                return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            continue;
        }
        // Nothing yet: a terminal another host has set up to return at once
        // (VMIN 0) says so with 0, not EAGAIN.
        if (got < 0 && errno != EAGAIN) {
            m_error = std::string("the line went: ") + std::strerror(errno);
            return -1;
        }
        // Cut to whole milliseconds, so 0.7 ms left gives 0 and counts as over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            m_error = "no prompt within " + std::to_string(timeoutMs) + " ms";
            return -1;
        }
        // Wakes for the reply's bytes, or for room to write the rest.
        pollfd wait{m_fd, short(POLLIN | (written < line.size() ? POLLOUT : 0)), 0};
        ::poll(&wait, 1, int(left) + 1);
    }
}

int BareClient::relay(const std::string &prompt)
{
    std::string input;
    char bytes[4096];
    ssize_t got;
    while ((got = ::read(STDIN_FILENO, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
        // An interrupted read returns -1, which becomes 0 here and adds nothing.
        input.append(bytes, size_t(std::max<ssize_t>(got, 0)));
        // One read may bring several lines, or part of one; the part stays in input until its line
        // break comes.
        for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
            std::string reply;
            if (roundTrip(input.substr(0, end), prompt, 10000, &reply) < 0)
                return 1;
            std::string shown;
            for (size_t i = 0; i < reply.size(); ++i) {
                // Drops a CR only right before an LF: "a\r\nb\rc" becomes "a\nb\rc".
                if (!(reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n'))
                    shown += reply[i];
            }
            for (size_t done = 0; done < shown.size();) {
                // A pipe may take only part of the text, so the rest is offered again.
                const ssize_t put = ::write(STDOUT_FILENO, shown.data() + done, shown.size() - done);
                if (put <= 0)
                    return 1;
                done += size_t(put);
            }
        }
    }
    return 0;
}

int BareClient::startReader(const std::string &device)
{
    const char *path = device.c_str();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The caller gets the child's pid, or -1 when fork() failed; ending and reaping the child is
    // up to the caller.
    if (pid != 0)
        return pid;
    // Only what is safe between fork and exec in a process with threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl() took hold, its death signal would never come; a changed
    // parent pid gives that away.
    if (::getppid() != parent)
        ::_exit(127);
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (fd < 0 || ::tcgetattr(fd, &raw) != 0)
        ::_exit(1);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    char bytes[4096];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    ::_exit(0);
}
