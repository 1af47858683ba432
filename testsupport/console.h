#ifndef CONSOLE_H
#define CONSOLE_H

#include "consolefont.h"

#include <QString>

QT_BEGIN_NAMESPACE
class QPlainTextEdit;
QT_END_NAMESPACE

// A console shown at a fixed size, 800 by 600, in the console's font.
QPlainTextEdit *newConsole();

// Empty when Qt gives the console's font fixed pitch; else which font it gave.
QString consoleFontProblem();

#endif
