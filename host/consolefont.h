#ifndef CONSOLEFONT_H
#define CONSOLEFONT_H

// The host's console as the plug-in needs it: the reading goes by display
// line and by column, so the font is fixed pitch and named, not the
// "Monospace" alias, which stands for whatever a machine has (and some of
// those fonts Qt does not take for fixed pitch).

#include <QFont>

QFont consoleFont();

#endif
