/*
 * Looks the button up among all descendants, then clicks its centre.
 */
#include "press.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>

void press(QDialog *dialog, const char *button)
{
    QTest::mouseClick(dialog->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}
