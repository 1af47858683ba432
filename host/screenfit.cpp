#include "screenfit.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

void fitToScreen(QWidget *window, QRect available)
{
    if (available.isEmpty() && window->screen())
        available = window->screen()->availableGeometry();
    if (available.isEmpty())
        return;
    window->ensurePolished();
    // The window manager's frame is not known before the window is shown:
    // a title bar and a border's room are kept for it.
    const int border = 8;
    const QSize frame(2 * border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    const QSize wanted = window->sizeHint().expandedTo(window->minimumSizeHint());
    const QSize size = wanted.boundedTo(available.size() - frame).expandedTo(window->minimumSize());
    window->resize(size);
    QRect placed(window->pos(), size + frame);
    placed.moveRight(qMin(placed.right(), available.right()));
    placed.moveBottom(qMin(placed.bottom(), available.bottom()));
    placed.moveLeft(qMax(placed.left(), available.left()));
    placed.moveTop(qMax(placed.top(), available.top()));
    // Left where it is otherwise, for the window manager to place.
    if (placed.topLeft() != window->pos())
        window->move(placed.topLeft());
}
