#ifndef TRANSCRIPTS_H
#define TRANSCRIPTS_H

// What the adapter's console shows for the plug-in's two commands: the echo,
// then one line per bus event, as the simulated adapter writes it.

#include "commands.h"

#include <QString>
#include <QStringList>


// "READ: 0x.. ACK" for each byte, given as its hexadecimal digits.
QStringList dataLines(const QStringList &bytes);

// The answer to the read command, with its six data lines given.
QString readTranscript(const QStringList &dataLines);

// The answer to the test command, whose first read byte is given as the whole
// line below the read address's echo; the other twelve are what the chip
// reads after its power-up measurement in a zero field: configuration B, the
// idle mode, the data, the status, and the data again.
QString testTranscript(const QString &firstLine);

#endif
