#ifndef CONTROLDIALOGFORM_H
#define CONTROLDIALOGFORM_H

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QDialog;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
QT_END_NAMESPACE

// Builds the control dialog's widgets, in the manner of a uic form. The
// pointers do not own: the dialog and its group box own every widget.
struct ControlDialogForm
{
    QVBoxLayout *verticalLayout = nullptr;
    QLabel *label = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *btnRead = nullptr;
    QPushButton *btnTest = nullptr;
    QGroupBox *groupBox = nullptr;
    QFormLayout *formLayout = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *txtX = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *txtY = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *txtZ = nullptr;

    void setupForm(QDialog *dialog);
    void retranslateForm(QDialog *dialog);
};

#endif
