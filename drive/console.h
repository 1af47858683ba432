#ifndef CONSOLE_H
#define CONSOLE_H

// The host's console as the plug-in needs it: the reading goes by display
// line and by column, so the font is fixed pitch and named, not the
// "Monospace" alias, which stands for whatever a machine has (and some of
// those fonts Qt does not take for fixed pitch).

#include <QFont>
#include <QString>

QT_BEGIN_NAMESPACE
class QPlainTextEdit;
QT_END_NAMESPACE

QFont consoleFont();

// A console shown at a fixed size, 800 by 600, in that font.
QPlainTextEdit *newConsole();

// Empty when Qt gives the console's font fixed pitch; else which font it gave.
QString consoleFontProblem();

#endif
