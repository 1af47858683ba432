#ifndef ADAPTER_H
#define ADAPTER_H

#include <QObject>
#include <QString>

// The bus adapter as minihost drives it, in-process or over a serial line:
// console commands and set-up requests in, the console's text out. Each
// command sent gets one reply, whole, in the order sent.
class Adapter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void send(const QString &command) = 0;
    // What the status bar shows of the adapter.
    virtual QString statusText() const = 0;

    // Hex display, I2C mode, supply and pull-ups on: the set-up the plug-in
    // asks for, for those who drive the adapter without it.
    void setUpForI2c()
    {
        setFormat(0);
        setMode(4);
        setSupply(true);
        setPullup(true);
    }

public slots:
    // The host's numbers, as the plug-in asks for them.
    virtual void setFormat(int format) = 0;
    virtual void setMode(int mode) = 0;
    virtual void setSupply(bool on) = 0;
    virtual void setPullup(bool on) = 0;

signals:
    // The whole reply to a command sent, once, even when it came short.
    void reply(const QString &text);
    // What the adapter said that answers no command of the host's.
    void output(const QString &text);
    void statusChanged();
    // Something the user must hear of: the line lost, a reply timed out.
    void problem(const QString &message);
};

#endif
