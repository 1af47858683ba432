#ifndef BUSADAPTER_H
#define BUSADAPTER_H

#include "hmc5843chip.h"
#include "simclock.h"

#include <QObject>
#include <QString>
#include <QVector>

// A simulated serial bus adapter with an HMC5843 on its two-wire bus. It
// takes one line of console text and answers with what its console shows
// after the prompt: the echoed line, then a line per bus event, or the
// answer to a set-up or help command. The prompt is the console's to show.
class BusAdapter : public QObject
{
    Q_OBJECT

public:
    // The host's numbers for the adapter's display formats and bus modes.
    enum Format { HexFormat = 0, DecimalFormat = 1 };
    enum Mode { HizMode = 1, I2cMode = 4 };

    // One item of the two-wire command notation.
    struct Item
    {
        enum Kind { Start, Stop, Write, Read } kind;
        quint8 byte = 0;
    };

    enum SetUpResult { NotSetUp, SetUpDone, SetUpRefused };

    explicit BusAdapter(SimClock::Kind clock = SimClock::Manual, QObject *parent = nullptr);

    // The line as typed and its answer lines, joined by '\n'. *refused says
    // whether the line could not be taken: a set-up value the adapter does
    // not have, or a command that is not valid notation. An answer such as
    // "No bus here" is output, not a refusal; a refused line changes nothing.
    QString execute(const QString &line, bool *refused = nullptr);

    // Carries out a set-up line ("format 0", "mode 4", "supply on", "pullup
    // off", "chip off"); *refusal says why one cannot be taken.
    SetUpResult setUp(const QString &line, QString *refusal);
    // Hex display, I2C mode, supply and pull-ups on: what a driver of the
    // chip asks for.
    void setUpForI2c();

    // What "help" and "?" show: the command notation and the set-up lines.
    static QString helpText();

    // The items a command puts on the bus; false if it is not valid notation.
    static bool parse(const QString &command, QVector<Item> *items, int *errorAt);

    Hmc5843Chip &chip() { return m_chip; }
    SimClock &clock() { return m_clock; }
    int format() const { return m_format; }
    int mode() const { return m_mode; }
    bool supply() const { return m_supply; }
    bool pullup() const { return m_pullup; }
    bool chipOnBus() const { return m_chipOnBus; }
    QString statusText() const;
    // What the console shows before each line: "HiZ>" or "I2C>".
    QString prompt() const;
    // An answer as the console sends it on a serial line: each line ended
    // by CR LF, then the prompt.
    QByteArray onTheLine(QString answer) const;

public slots:
    void setFormat(int format);
    void setMode(int mode);
    void setSupply(bool on);
    void setPullup(bool on);
    // Takes the chip off the bus (unplugged, or miswired) or puts it back.
    void setChipOnBus(bool on);

signals:
    void changed();

private:
    // Where a transfer stands: after a start the next byte is the address;
    // the chip answers it or nobody does; written to, its first byte is the
    // register pointer.
    enum class Transfer { Idle, Address, Unanswered, Pointer, Writing, Reading };

    QString refusal() const;
    QStringList transfer(const QVector<Item> &items);
    bool writeByte(quint8 byte);
    quint8 readByte();
    QString byteText(quint8 byte) const;

    SimClock m_clock;
    Hmc5843Chip m_chip{m_clock};
    int m_format = DecimalFormat;
    int m_mode = HizMode;
    bool m_supply = false;
    bool m_pullup = false;
    bool m_chipOnBus = true;
    Transfer m_transfer = Transfer::Idle;
};

#endif
