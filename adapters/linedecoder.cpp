#include "linedecoder.h"

QString LineDecoder::decode(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        // The LF of a CR LF: the CR has ended the line already.
        const bool lf = byte == '\n';
        if (lf && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        m_afterCr = byte == '\r';
        if (lf || m_afterCr) {
            text += QLatin1Char('\n');
            m_column = 0;
            continue;
        }
        const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\\';
        const int width = plain ? 1 : 4;
        if (m_column + width > MaxLine) {
            text += QChar(CutMark);
            text += QLatin1Char('\n');
            m_column = 0;
            ++m_cuts;
        }
        if (plain) {
            text += QLatin1Char(char(byte));
        } else {
            static const char digits[] = "0123456789ABCDEF";
            text += QLatin1String("\\x");
            text += QLatin1Char(digits[byte >> 4]);
            text += QLatin1Char(digits[byte & 0x0F]);
        }
        m_column += width;
    }
    return text;
}
