#ifndef BUSADAPTER_H
#define BUSADAPTER_H

#include "hmc5843chip.h"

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
    enum { HexFormat = 0, I2cMode = 4 };

    // One item of the two-wire command notation.
    struct Item
    {
        enum Kind { Start, Stop, Write, Read } kind;
        quint8 byte = 0;
    };

    explicit BusAdapter(QObject *parent = nullptr);

    QString execute(const QString &command);

    // The items a command puts on the bus; false if it is not valid notation.
    static bool parse(const QString &command, QVector<Item> *items, int *errorAt);

    Hmc5843Chip &chip() { return hmc5843; }
    int format() const { return displayFormat; }
    int mode() const { return busMode; }
    bool supply() const { return supplyOn; }
    bool pullups() const { return pullupsOn; }
    QString statusText() const;
    QString prompt() const;

public slots:
    void setFormat(int format);
    void setMode(int mode);
    void setSupply(bool on);
    void setPullups(bool on);

signals:
    void changed();

private:
    QString byteText(quint8 byte) const;

    Hmc5843Chip hmc5843;
    int displayFormat = 1;
    int busMode = 1;
    bool supplyOn = false;
    bool pullupsOn = false;
};

#endif
