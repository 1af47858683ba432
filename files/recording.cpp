#include "recording.h"
#include "regularfile.h"

#include <QFile>
#include <QIODevice>

#include <cctype>
#include <fcntl.h>
#include <unistd.h>

namespace Recording {

namespace {

const char *whoName(Who who)
{
    switch (who) {
    case Who::Host:
        return "host";
    case Who::Reply:
        return "reply";
    case Who::Unasked:
        return "unasked";
    }
    return "";
}

QByteArray quoted(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray text("\"");
    for (const char c : bytes) {
        const auto byte = uchar(c);
        if (c == '"' || c == '\\')
            text += '\\' + QByteArray(1, c);
        else if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (byte >= 0x20 && byte < 0x7F)
            text += c;
        else
            text += QByteArray("\\x") + hex[byte >> 4] + hex[byte & 0xF];
    }
    return text + '"';
}

// The quoted bytes back; false when the text is not so quoted.
bool unquoted(const QByteArray &text, QByteArray *bytes)
{
    if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"'))
        return false;
    bytes->clear();
    for (int i = 1; i < text.size() - 1; ++i) {
        const char c = text.at(i);
        if (c != '\\') {
            if (c == '"' || uchar(c) < 0x20 || uchar(c) >= 0x7F)
                return false;
            *bytes += c;
            continue;
        }
        if (++i >= text.size() - 1)
            return false;
        switch (text.at(i)) {
        case '\\':
        case '"':
            *bytes += text.at(i);
            break;
        case 'r':
            *bytes += '\r';
            break;
        case 'n':
            *bytes += '\n';
            break;
        case 't':
            *bytes += '\t';
            break;
        case 'x': {
            if (i + 2 >= text.size() - 1 || !std::isxdigit(uchar(text.at(i + 1)))
                || !std::isxdigit(uchar(text.at(i + 2))))
                return false;
            *bytes += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// "12.345678": seconds and exactly six decimals.
bool microseconds(const QByteArray &text, qint64 *us)
{
    const int dot = text.indexOf('.');
    if (dot < 1 || dot > 7 || text.size() - dot - 1 != 6)
        return false;
    for (int i = 0; i < text.size(); ++i) {
        if (i != dot && (text.at(i) < '0' || text.at(i) > '9'))
            return false;
    }
    *us = text.left(dot).toLongLong() * 1000000 + text.mid(dot + 1).toLongLong();
    return true;
}

// What is wrong with a piece's line, if anything; the piece in *piece.
QString parsed(const QByteArray &text, Piece *piece)
{
    const int first = text.indexOf(' ');
    const int second = first < 0 ? -1 : text.indexOf(' ', first + 1);
    if (second < 0 || !microseconds(text.left(first), &piece->us))
        return QStringLiteral("wants seconds with six decimals, who and the quoted bytes");
    const QByteArray who = text.mid(first + 1, second - first - 1);
    if (who == "host")
        piece->who = Who::Host;
    else if (who == "reply")
        piece->who = Who::Reply;
    else if (who == "unasked")
        piece->who = Who::Unasked;
    else
        return QStringLiteral("\"%1\" is neither host, reply nor unasked").arg(QString::fromLatin1(who.left(40)));
    if (!unquoted(text.mid(second + 1), &piece->bytes))
        return QStringLiteral("the bytes are not quoted as a recording quotes them");
    return QString();
}

} // namespace

QByteArray line(const Piece &piece)
{
    return QByteArray::number(piece.us / 1000000) + '.'
           + QByteArray::number(piece.us % 1000000).rightJustified(6, '0') + ' ' + whoName(piece.who) + ' '
           + quoted(piece.bytes) + '\n';
}

bool read(const QString &fileName, QList<Piece> *pieces, QString *error, int *cutLine)
{
    QFile file;
    const int fd = RegularFile::open(fileName, O_RDONLY, QStringLiteral("recording"), error);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("cannot open the recording %1: %2").arg(fileName, file.errorString());
        return false;
    }
    if (file.size() > MaxFileBytes) {
        *error = QStringLiteral("the recording %1 is larger than %2 MiB").arg(fileName).arg(MaxFileBytes >> 20);
        return false;
    }
    return read(file, fileName, pieces, error, cutLine);
}

bool read(QIODevice &device, const QString &name, QList<Piece> *pieces, QString *error, int *cutLine)
{
    const auto refuse = [&](int number, const QString &why) {
        *error = QStringLiteral("the recording %1, line %2: %3").arg(name).arg(number).arg(why);
        return false;
    };
    pieces->clear();
    *cutLine = 0;
    qint64 read = 0;
    for (int number = 1;; ++number) {
        // One past the bound tells a line that is too long.
        QByteArray text = device.readLine(MaxLineLength + 2);
        if (text.isEmpty())
            return number > 1 || refuse(1, QStringLiteral("empty, not a recording"));
        read += text.size();
        // The file grew while being read.
        if (read > MaxFileBytes)
            return refuse(number, QStringLiteral("past %1 MiB").arg(MaxFileBytes >> 20));
        const bool whole = text.endsWith('\n');
        if (!whole && text.size() > MaxLineLength)
            return refuse(number, QStringLiteral("longer than %1 characters").arg(MaxLineLength));
        if (whole)
            text.chop(1);
        if (number == 1 && text != Header)
            return refuse(1, QStringLiteral("does not begin with \"%1\"").arg(QLatin1String(Header)));
        // A last line without its line break was cut short as it was
        // written, by a full disk say: what came before it stands.
        if (!whole && number > 1)
            *cutLine = number;
        if (!whole)
            return true;
        if (number == 1 || text.isEmpty() || text.startsWith('#'))
            continue;
        Piece piece;
        const QString why = parsed(text, &piece);
        if (!why.isEmpty())
            return refuse(number, why);
        if (!pieces->isEmpty() && piece.us < pieces->last().us)
            return refuse(number, QStringLiteral("earlier than the line before"));
        pieces->append(piece);
    }
}

} // namespace Recording
