#ifndef SCREENFIT_H
#define SCREENFIT_H

#include <QRect>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// A window's first size and place within the screen's available area, its
// frame included: the size it asks for where there is room, and no more
// than the area where there is not, at any scale. An empty area stands for
// that of the screen the window is on.
void fitToScreen(QWidget *window, QRect available = QRect());

#endif
