#include "linedecoder.h"
#include "quoting.h"

#include <utility>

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
            Quoting::appendEscaped(&text, byte);
        m_column += width;
    }
    return text;
}
