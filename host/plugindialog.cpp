/*
 * Finds dialogs among the application's top-level widgets, and their fields and buttons by object
 * name, afresh on each call.
 */
#include "plugindialog.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

QList<QDialog *> controlDialogs()
{
    QList<QDialog *> found;
    // Hidden windows are listed too, so a dialog closed but not deleted still counts.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ControlDialog"))
            found.append(qobject_cast<QDialog *>(w));
    }
    return found;
}

QDialog *controlDialog()
{
    const QList<QDialog *> found = controlDialogs();
    return found.size() == 1 ? found.first() : nullptr;
}

QStringList readings(QDialog *dialog)
{
    QStringList shown;
    for (const char *name : {"txtX", "txtY", "txtZ"})
        shown << dialog->findChild<QLineEdit *>(QLatin1String(name))->text();
    return shown;
}

void press(QDialog *dialog, const char *button)
{
    // click() emits clicked() before it returns, so directly connected slots have run by then.
    dialog->findChild<QPushButton *>(QLatin1String(button))->click();
}
