/*
 * Turns outside text into a bounded, printable quotation for messages: quoted() cuts the text
 * first and escapes what is left, so the limit counts characters of the source, not of the result.
 */
#include "quoting.h"

#include <QLocale>

namespace Quoting {

void appendEscaped(QString *text, uint code)
{
    static const char digits[] = "0123456789ABCDEF";
    *text += QLatin1String(code > 0xFF ? "\\u" : "\\x");
    for (int shift = code > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
        *text += QLatin1Char(digits[(code >> shift) & 0x0F]);
}

QString quoted(const QString &text, qsizetype readBound)
{
    // A pair of surrogates is not split.
    qsizetype kept = qMin<qsizetype>(text.size(), MaxQuoted);
    // Only a text that was cut gets as far as at(), with kept at 80, so an empty one is not
    // indexed at -1.
    if (kept < text.size() && text.at(kept - 1).isHighSurrogate())
        --kept;
    QString shown(QLatin1Char('"'));
    for (const QChar c : text.left(kept)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (!c.isPrint() && !c.isSurrogate()))
            appendEscaped(&shown, c.unicode());
        else
            shown += c;
    }
    if (kept == text.size() && readBound <= 0)
        return shown + QLatin1Char('"');
    // Lengths as a reader writes them, 4,096, whatever the locale.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString length = readBound > 0
                               ? QStringLiteral("more than %1").arg(english.toString(qlonglong(readBound)))
                               : english.toString(qlonglong(text.size()));
    return shown + QStringLiteral("\u2026\" (%1 characters)").arg(length);
}

} // namespace Quoting
