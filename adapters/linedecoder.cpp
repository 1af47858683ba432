#include "linedecoder.h"

#include <utility>

namespace {

void appendEscaped(QString *text, uint code)
{
    static const char digits[] = "0123456789ABCDEF";
    *text += QLatin1String(code > 0xFF ? "\\u" : "\\x");
    for (int shift = code > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
        *text += QLatin1Char(digits[(code >> shift) & 0x0F]);
}

} // namespace

void LineDecoder::endLine(QString *text)
{
    *text += QLatin1Char('\n');
    m_column = 0;
}

QString LineDecoder::decode(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        // A line end is shown at its first byte; what may follow it of the
        // same line end is passed over. Only the second CR of a CR CR waits:
        // the byte after it says whether it was a CR CR LF.
        const End end = std::exchange(m_end, End::None);
        if (byte == '\n' && (end == End::Cr || end == End::CrCr))
            continue;
        if (byte == '\r' && end == End::Lf)
            continue;
        if (byte == '\r' && (end == End::Cr || end == End::CrCr)) {
            if (end == End::CrCr)
                endLine(&text);
            m_end = End::CrCr;
            continue;
        }
        if (end == End::CrCr)
            endLine(&text);
        if (byte == '\r' || byte == '\n') {
            endLine(&text);
            m_end = byte == '\r' ? End::Cr : End::Lf;
            continue;
        }
        const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\\';
        const int width = plain ? 1 : 4;
        if (m_column + width > MaxLine) {
            text += QChar(CutMark);
            endLine(&text);
            ++m_cuts;
        }
        if (plain)
            text += QLatin1Char(char(byte));
        else
            appendEscaped(&text, byte);
        m_column += width;
    }
    return text;
}

QString LineDecoder::quoted(const QString &text)
{
    QString shown(QLatin1Char('"'));
    for (const QChar c : text) {
        if (shown.size() > MaxLine) {
            shown += QChar(CutMark);
            break;
        }
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (!c.isPrint() && !c.isSurrogate()))
            appendEscaped(&shown, c.unicode());
        else
            shown += c;
    }
    return shown + QLatin1Char('"');
}
