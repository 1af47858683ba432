/*
 * Asks for DejaVu Sans Mono, with a monospaced substitute if it is missing.
 */
#include "consolefont.h"

QFont consoleFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}
