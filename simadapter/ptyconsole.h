#ifndef PTYCONSOLE_H
#define PTYCONSOLE_H

#include <QByteArray>
#include <QObject>

class BusAdapter;
class Deadline;
class QSocketNotifier;

// The adapter's console on a pseudo-terminal, served as a terminal console
// is on a serial line: a host opens the slave side, types lines, and reads
// each line's echo, its answer and the next prompt. Both ways go at the
// line's pace: a byte the host sends is the adapter's only once its ten bits
// have crossed, and a line is answered once its ending has. Bounded as a
// real adapter is: a line buffer, and no input taken while its output
// waits for a host that does not read.
class PtyConsole : public QObject
{
    Q_OBJECT

public:
    // Ten bits a byte at baud bits a second; 0 goes as fast as either end can.
    PtyConsole(BusAdapter &adapter, int baud, QObject *parent = nullptr);
    // A console with no adapter behind it, unpaced: each line the host
    // sends is handed on by lineReceived(), and answered by write().
    explicit PtyConsole(QObject *parent = nullptr);
    ~PtyConsole() override;

    // Makes the pseudo-terminal, in raw mode; false, with *error, if it cannot.
    bool open(QString *error);
    QByteArray slavePath() const { return m_slavePath; }
    void write(const QByteArray &bytes) { queue(bytes); }

signals:
    // Without an adapter: a line the host sent, without its line ending.
    void lineReceived(const QByteArray &line);
    void hostArrived();
    void hostLeft();

private:
    void readInput();
    void takeArrived(qint64 now);
    void arrived();
    bool outputWaits() const;
    void awaitArrival();
    void take(char byte);
    void answer(const QByteArray &line);
    void queue(const QByteArray &bytes);
    void send();
    qint64 pieceBytes() const;
    void writable();
    void hangUp();
    void awaitHost();
    void checkForHost();

    BusAdapter *m_adapter;
    const qint64 m_byteNs;
    int m_master = -1;
    // Tells of each open of the slave side.
    int m_opens = -1;
    QByteArray m_slavePath;
    QSocketNotifier *m_input = nullptr;
    QSocketNotifier *m_output = nullptr;
    QSocketNotifier *m_hostOpens = nullptr;
    Deadline *m_arrival = nullptr;
    Deadline *m_nextPiece = nullptr;
    bool m_hostHere = false;

    // Read from the host, still crossing the line: the first of them is
    // the adapter's at m_firstArrivalNs, each next one a byte's time later.
    QByteArray m_arriving;
    qint64 m_firstArrivalNs = 0;
    QByteArray m_line;
    // Typed past the line buffer, since the line began.
    bool m_lineCut = false;
    bool m_afterCr = false;

    // Waiting to go out: what is before m_sendingFrom has gone.
    QByteArray m_sending;
    int m_sendingFrom = 0;
    // When the line has sent the last byte written so far.
    qint64 m_sentUntilNs = 0;
};

#endif
