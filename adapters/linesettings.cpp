/*
 * Converts serial line settings to text and back through two constant tables, one for parity and
 * one for flow control. Writing and parsing search the same rows, so a row added to the flow table
 * works both ways at once, while a new parity letter must also go into parseFrame()'s pattern. The
 * two parsers set different fields, so both can fill one LineSettings, in either order.
 */
#include "linesettings.h"

#include <QRegularExpression>

namespace {

// Parity as serial tools abbreviate it, in QSerialPort's order of values.
struct ParityLetter
{
    QSerialPort::Parity parity;
    char letter;
    const char *name;
};
constexpr ParityLetter ParityLetters[] = {
    {QSerialPort::NoParity, 'N', "no"},       {QSerialPort::EvenParity, 'E', "even"},
    {QSerialPort::OddParity, 'O', "odd"},     {QSerialPort::SpaceParity, 'S', "space"},
    {QSerialPort::MarkParity, 'M', "mark"},
};

struct FlowName
{
    QSerialPort::FlowControl flow;
    const char *name;
};
constexpr FlowName FlowNames[] = {
    {QSerialPort::NoFlowControl, "none"},
    {QSerialPort::HardwareControl, "hardware"},
    {QSerialPort::SoftwareControl, "software"},
};

} // namespace

QString LineSettings::frame() const
{
    // Stays '?' for a parity that has no row in the table.
    char letter = '?';
    for (const ParityLetter &each : ParityLetters) {
        if (each.parity == parity)
            letter = each.letter;
    }
    // The DataBits values are the bit counts themselves, so Data8 prints as 8. Any stop bits but
    // TwoStop print as 1.
    return QStringLiteral("%1%2%3").arg(int(dataBits)).arg(QLatin1Char(letter)).arg(stopBits == QSerialPort::TwoStop ? 2 : 1);
}

QString LineSettings::parityName() const
{
    for (const ParityLetter &each : ParityLetters) {
        if (each.parity == parity)
            return QLatin1String(each.name);
    }
    return QString();
}

QString LineSettings::text() const
{
    switch (flow) {
    case QSerialPort::HardwareControl:
        return frame() + QStringLiteral(" RTS/CTS");
    case QSerialPort::SoftwareControl:
        return frame() + QStringLiteral(" XON/XOFF");
    default:
        return frame();
    }
}

bool LineSettings::parseFrame(const QString &text, LineSettings *settings)
{
    // Anchored at both ends, so "8N1 " or "18N1" fails; lower case passes.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("([5-8])([NEOSM])([12])")),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    settings->dataBits = QSerialPort::DataBits(match.captured(1).toInt());
    // The table holds capitals: "7e2" gives Data7, then 'e' becomes 'E' and finds EvenParity, then
    // TwoStop.
    const QChar letter = match.captured(2).at(0).toUpper();
    for (const ParityLetter &each : ParityLetters) {
        if (letter == QLatin1Char(each.letter))
            settings->parity = each.parity;
    }
    settings->stopBits = match.captured(3) == QLatin1String("2") ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return true;
}

bool LineSettings::parseFlow(const QString &text, LineSettings *settings)
{
    // Unlike the frame, the name must match in case too: "Hardware" returns false and leaves the
    // settings as they were.
    for (const FlowName &each : FlowNames) {
        if (text == QLatin1String(each.name)) {
            settings->flow = each.flow;
            return true;
        }
    }
    return false;
}

QString LineSettings::flowName(QSerialPort::FlowControl flow)
{
    for (const FlowName &each : FlowNames) {
        if (each.flow == flow)
            return QLatin1String(each.name);
    }
    // A value without a row gives a null string.
    return QString();
}
