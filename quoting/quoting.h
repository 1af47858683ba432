#ifndef QUOTING_H
#define QUOTING_H

#include <QString>

namespace Quoting {

// At most so many characters of text from outside are quoted.
constexpr int MaxQuoted = 80;

// Text from outside (a script line, a profile's value, a command) as a
// message quotes it: in double quotes, control characters as \xHH, and at
// most MaxQuoted characters of it; past them "…" and how long the text
// is, or, when a reader stopped at readBound, that it is longer.
QString quoted(const QString &text, qsizetype readBound = 0);
// Appends code as \xHH, or \uHHHH past 0xFF.
void appendEscaped(QString *text, uint code);

} // namespace Quoting

#endif
