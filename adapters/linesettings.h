#ifndef LINESETTINGS_H
#define LINESETTINGS_H

#include <QSerialPort>
#include <QString>

// A serial line's frame and flow control, as QSerialPort takes them; 8N1
// without flow control unless asked otherwise.
struct LineSettings
{
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;

    // The frame as serial tools write it: "8N1", "7E2". Stop bits are 1 or
    // 2: a serial port on Linux has no 1.5.
    QString frame() const;
    // The frame, and the flow control when there is one: "8N1", "8N1 RTS/CTS".
    QString text() const;
    // From "8N1"-style text; false, with *settings untouched, for anything else.
    static bool parseFrame(const QString &text, LineSettings *settings);
    // From "none", "hardware" or "software".
    static bool parseFlow(const QString &text, LineSettings *settings);
    static QString flowName(QSerialPort::FlowControl flow);
    // "no", "even", "odd", "space" or "mark".
    QString parityName() const;

    bool operator==(const LineSettings &other) const
    {
        return dataBits == other.dataBits && parity == other.parity && stopBits == other.stopBits
               && flow == other.flow;
    }
    bool operator!=(const LineSettings &other) const { return !(*this == other); }
};

#endif
