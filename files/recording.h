#ifndef RECORDING_H
#define RECORDING_H

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// A session on a serial line, both ways, as minihost records it and
// simadapter replays it: a text file, "minihost recording 1" on its first
// line, then one piece a line:
//
//     0.012345 host "format 0\r\n"
//     0.013010 reply "format 0\r\nFormat: hex\r\nI2C>"
//     0.900000 unasked "\r\nRESET\r\n"
//
// seconds since the recording began, to the microsecond; who: the host's
// bytes, the adapter's while a reply was awaited, or the adapter's unasked
// (a flood, a banner, a late rest); and the bytes, quoted, printable ASCII
// as it is and everything else escaped (\\ \" \r \n \t \xHH). Lines that
// begin with # are remarks.
namespace Recording {

constexpr char Header[] = "minihost recording 1";
// A piece longer than this goes on more than one line.
constexpr int MaxPieceBytes = 1024;
// What a reader takes: no line is longer than a piece escaped, with its
// time; no recording larger than a long flood's.
constexpr int MaxLineLength = 8192;
constexpr qint64 MaxFileBytes = 64 << 20;

enum class Who { Host, Reply, Unasked };

struct Piece
{
    qint64 us = 0;
    Who who = Who::Host;
    QByteArray bytes;
};

// The piece's line, with its line break.
QByteArray line(const Piece &piece);
// Reads a whole recording; false, with *error naming the file and the line,
// when it is not one or is past the bounds. A last line without its line
// break was cut short as it was written: it is left out, and *cutLine is
// its number (0 when there is none).
bool read(const QString &fileName, QList<Piece> *pieces, QString *error, int *cutLine);
// The same from a device, the file named name in messages.
bool read(QIODevice &device, const QString &name, QList<Piece> *pieces, QString *error, int *cutLine);

} // namespace Recording

#endif
