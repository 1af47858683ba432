#ifndef PTYCONSOLE_H
#define PTYCONSOLE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class BusAdapter;
class QSocketNotifier;

// The adapter's console on a pseudo-terminal, served as a terminal console
// is on a serial line: a host opens the slave side, types lines, and reads
// each line's echo, its answer and the next prompt at the line's pace.
class PtyConsole : public QObject
{
    Q_OBJECT

public:
    // Ten bits a byte at baud bits a second; 0 sends as fast as the host reads.
    PtyConsole(BusAdapter &adapter, int baud, QObject *parent = nullptr);
    ~PtyConsole() override;

    // Makes the pseudo-terminal, in raw mode; false, with *error, if it cannot.
    bool open(QString *error);
    QByteArray slavePath() const { return m_slavePath; }

private:
    void readInput();
    void take(char byte);
    void answer(const QByteArray &line);
    void queue(const QByteArray &bytes);
    void send();
    void hangUp();
    void awaitHost();
    void checkForHost();

    BusAdapter &m_adapter;
    const qint64 m_byteNs;
    int m_master = -1;
    QByteArray m_slavePath;
    QSocketNotifier *m_input = nullptr;
    QTimer m_sendTimer;
    QTimer m_hostTimer;
    QByteArray m_line;
    bool m_afterCr = false;
    QByteArray m_output;
    QElapsedTimer m_clock;
    // When the line has sent the last byte written so far.
    qint64 m_sentUntilNs = 0;
};

#endif
