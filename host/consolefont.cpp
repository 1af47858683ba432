#include "consolefont.h"

QFont consoleFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Console text is ASCII in a fixed pitch: nothing to shape, and laying
    // out a reply's lines, which the plug-ins' reading waits for, is quicker
    // without it.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}
