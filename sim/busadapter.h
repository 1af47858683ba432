#ifndef BUSADAPTER_H
#define BUSADAPTER_H

#include "hmc5843chip.h"
#include "simclock.h"

#include <QObject>
#include <QString>
#include <QVector>

// A simulated serial bus adapter with an HMC5843 on its two-wire bus. It
// takes one line of command text and answers with the text its console
// shows: the echoed command, then a line per bus event.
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

    explicit BusAdapter(SimClock::Kind clock = SimClock::Manual, QObject *parent = nullptr);

    QString execute(const QString &command);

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
    QString prompt() const;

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
    QString byteText(quint8 byte) const;

    SimClock m_clock;
    Hmc5843Chip m_chip{m_clock};
    int m_format = DecimalFormat;
    int m_mode = HizMode;
    bool m_supply = false;
    bool m_pullup = false;
    bool m_chipOnBus = true;
};

#endif
