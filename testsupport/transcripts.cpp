/*
 * Assembles the console text expected for each command, its lines joined by newlines with none at
 * the end.
 */
#include "transcripts.h"

QStringList dataLines(const QStringList &bytes)
{
    QStringList lines;
    for (const QString &byte : bytes)
        lines << QStringLiteral("READ: 0x%1 ACK").arg(byte);
    return lines;
}

// The parameter hides the function dataLines() here, so callers pass finished lines, not bare
// digits.
QString readTranscript(const QStringList &dataLines)
{
    QStringList lines{QStringLiteral("I2C>") + readCommand, "I2C START BIT", "WRITE: 0x3C ACK",
                      "WRITE: 0x02 ACK", "WRITE: 0x00 ACK", "I2C STOP BIT", "I2C START BIT",
                      "WRITE: 0x3D ACK"};
    // The chip is transmitting when the last byte is written: it NACKs it.
    lines << dataLines << "WRITE: 0x3D NACK" << "I2C STOP BIT";
    return lines.join('\n');
}

QString testTranscript(const QString &firstLine)
{
    QStringList lines{QStringLiteral("I2C>") + testCommand, "I2C START BIT", "WRITE: 0x3C ACK",
                      "WRITE: 0x00 ACK", "I2C STOP BIT", "I2C START BIT", "WRITE: 0x3D ACK",
                      firstLine};
    // Eleven acknowledged bytes and the final one make twelve; with firstLine that is thirteen,
    // one for each r in testCommand. The last is NACKed because an I2C master ends a read that
    // way.
    lines << dataLines({"20", "02", "00", "00", "00", "00", "00", "00", "04", "00", "00"})
          << "READ: 0x00 NACK" << "I2C STOP BIT";
    return lines.join('\n');
}
