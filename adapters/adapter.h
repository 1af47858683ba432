#ifndef ADAPTER_H
#define ADAPTER_H

#include "adapterprofile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

class BusAdapter;

// What the adapter's text shows before output that was held back, on a line
// of its own: it is out of the line's order.
inline constexpr char HeldBackMark[] = "(the adapter's own output, held back while a reply was awaited:)";
// minihost's own lines in the adapter's text, each on a line of its own:
// where a reply was cut short mid-line (its rest, if it comes, is not
// joined to it), where the line was lost, and where it was opened again.
inline constexpr char CutShortMark[] = "(the reply above was cut short here)";
inline constexpr char LineLostMark[] = "(the line was lost here)";
inline constexpr char LineOpenedMark[] = "(the line was opened again here)";
// Where minihost turned to another adapter, or to the same line anew: the
// line by its device, speed and frame, or the simulation.
inline constexpr char LineChosenMark[] = "(the line %1 at %2 baud %3 opened here)";
inline constexpr char SimulationChosenMark[] = "(the simulation opened here)";

// The bus adapter as minihost drives it, in-process or over a serial line:
// console commands and set-up requests in, the console's text out. Both
// kinds share one queue: a command goes out only when the adapter can take
// it, and each command of the host's gets one reply, in the order sent.
// While a command of the host's waits its turn or its reply, the adapter's
// own output is held back and handed on after that reply, under
// HeldBackMark, so that nothing but a command's own reply lands where the
// host looks for it. Replies and output, in the order they are handed on,
// are the console's text.
class Adapter : public QObject
{
    Q_OBJECT

public:
    // How a reply ended: whole (at the prompt, or after the quiet of an
    // adapter without one); cut short by a time-out or a bound; refused, as
    // only the simulation can tell; or cut short by the line's loss.
    enum class Outcome { Complete, TimedOut, Refused, Lost };
    Q_ENUM(Outcome)

    explicit Adapter(const AdapterProfile &profile, QObject *parent = nullptr);

    // Queues a command of the host's. False, with a problem() saying why,
    // when it cannot go: the line is closed, or the command is more than
    // one line.
    bool send(const QString &command);
    // Whether commands are waiting their turn or their reply.
    bool busy() const { return !m_queue.isEmpty() || m_state != State::Free; }
    // The line and its state, then how many commands wait their turn.
    QString statusText() const;
    // The line the adapter is on, with its speed and frame, or its loss;
    // none for the simulation.
    virtual QString lineText() const { return QString(); }
    // The adapter's state, then how many commands wait their turn.
    QString stateText() const;
    // Marks the console where minihost turned to this adapter, at a line's
    // beginning, or after text that ends mid-line when !atLineStart.
    void markChosen(bool atLineStart);

    // Hex display, I2C mode, supply and pull-ups on: the set-up the plug-in
    // asks for, for those who drive the adapter without it.
    void setUpForI2c();

    virtual bool isOpen() const { return true; }
    // Whether a lost line can be opened again; the simulation has none.
    virtual bool canReopen() const { return false; }
    // The device or link the line is opened by; none for the simulation.
    virtual QString device() const { return QString(); }
    // Opens the line again, greeting the adapter and sending it the set-up
    // asked for before, which a replugged adapter has forgotten.
    virtual bool reopen(QString *error);
    // Lets the line go, when minihost turns to another adapter.
    virtual void close() {}
    // Asks for the set-up another adapter was asked for: what the plug-ins
    // asked of the adapter this one takes the place of.
    void repeatSetUp(const Adapter &other);
    // Lets time pass: the simulation's clock, or the real one with events
    // running meanwhile.
    virtual void letTimePass(qint64 ms) = 0;
    // The simulated adapter and chip behind this adapter, when they can be
    // seen from here.
    virtual BusAdapter *simulation() const { return nullptr; }
    // The adapter's clock, in microseconds from a start of its own: when
    // what wrote() and received() tell of crossed. The real one, or the
    // simulation's.
    virtual qint64 clockUs() const;

    // Let events run until nothing waits its turn or its reply, the line is
    // lost, or ms have passed; true when the adapter is idle and open.
    bool waitForIdle(int ms);
    // Lets events run until the next reply, the line's loss, or ms; for a
    // command just sent, whose reply comes through the event loop.
    void waitForReply(int ms);

    const AdapterProfile &profile() const { return m_profile; }

public slots:
    // The host's numbers, as the plug-in asks for them.
    void setFormat(int format);
    void setMode(int mode);
    void setSupply(bool on);
    void setPullup(bool on);

signals:
    // A command, the greeting or a set-up command among them, as it goes out.
    void sent(const QString &line);
    // The reply to a command of the host's, once, even when it came short.
    void reply(const QString &text, Adapter::Outcome outcome);
    // The adapter's own output, answers to set-up requests included.
    void output(const QString &text);
    // Nothing waits its turn or its reply any more.
    void idle();
    void statusChanged();
    // Something the user must hear of: the line lost, a reply timed out.
    void problem(const QString &message);
    void lineLost();
    // The line's bytes as they went out and came in, for a recording; a
    // reply was awaited when they came, or they came unasked. The
    // simulation's are those simadapter would carry for it.
    void wrote(const QByteArray &bytes);
    void received(const QByteArray &bytes, bool replyAwaited);
    // So many of the host's commands were waiting their turn when the line
    // was lost: they were dropped, and get no reply.
    void dropped(int commands);
    // The reply to the host's command handed on last as Complete was not
    // whole after all: more of it, and another prompt, came after it.
    void replyCut();

protected:
    enum class Kind { Greeting, SetUp, Host };

    // The kind's part: puts the front command on its way. Its answer comes
    // back through answered(), and ready() says when the next may go.
    virtual void transmit(const QString &line, Kind kind) = 0;
    // What the status bar says of the adapter's state.
    virtual QString describe() const = 0;
    // The mark markChosen() shows; none, none is shown.
    virtual QString chosenMark() const { return QString(); }

    void answered(const QString &text, Outcome outcome);
    void ready();
    void ownOutput(const QString &text);
    // Opening: the greeting, then the set-up asked for before.
    void greet();
    // The line is gone: nothing queued will go out.
    void dropQueue();
    // The reply handed on last, at its prompt, was not whole.
    void lastReplyCut();
    // The set-up requests asked for that have gone out, each with its
    // newest value.
    QStringList setUpSent() const;
    // The adapter started afresh and forgot its set-up: the set-up goes
    // out again, ahead of the host's commands that wait.
    void setUpAgain();
    // One of minihost's own lines, from a line's beginning.
    void showMark(const QString &mark, const QString &after = QString());

private:
    struct Command
    {
        QString line;
        Kind kind;
        // For a set-up command, the request it carries out.
        QString request;
    };
    // Free: the adapter may take the next command. Answering: the front
    // command is out, its answer not yet in. Settling: answered, and the
    // adapter not yet ready for the next.
    enum class State { Free, Answering, Settling };

    bool enqueue(const QString &line, Kind kind, const QString &request = QString());
    void sendNext();
    void setUp(const QString &request, const QString &value);
    bool hostWaiting() const;
    void releaseHeld();
    // Hands text on, keeping track of where the console's last line stands.
    void handOn(const QString &text);
    // The mark line that must come first after a reply cut mid-line.
    QString takeCutMark();

    AdapterProfile m_profile;
    QQueue<Command> m_queue;
    State m_state = State::Free;
    struct SetUp
    {
        QString request;
        QString value;
    };
    QList<SetUp> m_setUp;
    QString m_held;
    bool m_atLineStart = true;
    // A reply was cut short mid-line, and nothing has followed it yet.
    bool m_cutOpen = false;
    // The host's command answered last, when its reply was complete.
    QString m_lastComplete;
    // Output held back since the console's last line was shown: the line
    // a reply's echo comes on is then not the console's last.
    bool m_heldOnLine = false;
    int m_heldDropped = 0;
};

#endif
