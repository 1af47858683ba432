#ifndef QUOTING_H
#define QUOTING_H

#include <QString>

namespace Quoting {

// At most so many characters of text from outside are quoted.
constexpr int MaxQuoted = 4096;
// Marks where quoted text was cut.
constexpr char16_t CutMark = u'\u21B5';

// Text from outside (a script line, a profile's value, a command) as a
// message quotes it: in double quotes, control characters as \xHH, and at
// most MaxQuoted characters, the cut marked with CutMark.
QString quoted(const QString &text);
// Appends code as \xHH, or \uHHHH past 0xFF.
void appendEscaped(QString *text, uint code);

} // namespace Quoting

#endif
