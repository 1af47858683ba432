#ifndef PRESS_H
#define PRESS_H

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QDialog;
QT_END_NAMESPACE

// A mouse click on one of the dialog's buttons, by its object name.
void press(QDialog *dialog, const char *button);

#endif
