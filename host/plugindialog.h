#ifndef PLUGINDIALOG_H
#define PLUGINDIALOG_H

// The plug-in's dialog as its user meets it: a top-level window named
// "ControlDialog" with the buttons "btnRead" and "btnTest" and the fields
// "txtX", "txtY" and "txtZ". Nothing here knows the plug-in's classes.

#include <QList>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QDialog;
QT_END_NAMESPACE

QList<QDialog *> controlDialogs();
// The one dialog; none when there is none, or more than one.
QDialog *controlDialog();

// The X, Y and Z fields as the dialog shows them.
QStringList readings(QDialog *dialog);

// Clicks one of the dialog's buttons, by its object name, as a user would:
// a disabled button does nothing.
void press(QDialog *dialog, const char *button);

#endif
