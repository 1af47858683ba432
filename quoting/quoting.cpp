#include "quoting.h"

namespace Quoting {

void appendEscaped(QString *text, uint code)
{
    static const char digits[] = "0123456789ABCDEF";
    *text += QLatin1String(code > 0xFF ? "\\u" : "\\x");
    for (int shift = code > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
        *text += QLatin1Char(digits[(code >> shift) & 0x0F]);
}

QString quoted(const QString &text)
{
    QString shown(QLatin1Char('"'));
    for (const QChar c : text) {
        if (shown.size() > MaxQuoted) {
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

} // namespace Quoting
