#ifndef BARECLIENT_H
#define BARECLIENT_H

// The least a host can do on a serial line, for the line cases to measure
// minihost beside: plain writes and reads on the pseudo-terminal, no Qt, no
// event loop, nothing kept. It writes a command and its CR LF, and reads
// until the reply ends at the prompt.

#include <string>

class BareClient
{
public:
    // Opens the line; open() says whether it could, and error() why not.
    explicit BareClient(const std::string &device);
    ~BareClient();
    BareClient(const BareClient &) = delete;
    BareClient &operator=(const BareClient &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::string &error() const { return m_error; }

    // Drops whatever is waiting on the line unread.
    void drain();
    // Sends the command and reads its reply, from the echo to the prompt, as
    // the bytes came; the time from the write to the read that brought the
    // prompt, in ms, or a negative value when no whole reply came within
    // timeoutMs (error() says what happened).
    double roundTrip(const std::string &command, const std::string &prompt, int timeoutMs,
                     std::string *reply);

    // The bare client as a program, beside minihost's own: each line of
    // standard input goes out as a command, and its reply comes on standard
    // output as minihost prints it, each CR LF a line break. Returns the
    // program's exit code: 0 at the end of its input, 1 when a reply did
    // not come whole.
    int relay(const std::string &prompt);

    // A process of its own that reads the line and drops what it reads,
    // until it is killed, or the bench ends; -1 when it cannot start.
    static int startReader(const std::string &device);

private:
    int m_fd = -1;
    std::string m_error;
};

#endif
