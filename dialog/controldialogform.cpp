/*
 * Creates the dialog's widgets and layouts, then gives them their captions. ControlDialog's
 * constructor calls setupForm() once; that fills the form's pointers, calls retranslateForm() and
 * connects the buttons last. ControlDialog calls retranslateForm() again on a language change, so
 * it only sets texts and relies on pointers already filled.
 */
#include "controldialogform.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

void ControlDialogForm::setupForm(QDialog *dialog)
{
    // A name set before this call is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ControlDialog"));
    dialog->resize(285, 173);

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    verticalLayout->addWidget(label);

    // Made without a parent: addLayout() below puts it under verticalLayout, which takes
    // ownership.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    btnRead = new QPushButton(dialog);
    // Half of the slot's name: with another name here, on_btnRead_clicked() would still compile
    // but the button would do nothing.
    btnRead->setObjectName(QStringLiteral("btnRead"));
    horizontalLayout->addWidget(btnRead);
    btnTest = new QPushButton(dialog);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    horizontalLayout->addWidget(btnTest);
    verticalLayout->addLayout(horizontalLayout);

    groupBox = new QGroupBox(dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    formLayout = new QFormLayout(groupBox);
    formLayout->setObjectName(QStringLiteral("formLayout"));

    // The readings start at "0"; they are data, not captions, so a language
    // change leaves them alone.
    auto addRow = [this](int row, QLabel *&rowLabel, const char *labelName,
                         QLineEdit *&field, const char *fieldName) {
        // rowLabel and field are references to the form's own pointers, so addRow(0, ...) sets
        // label_2 and txtX, which showReadings() later writes through.
        rowLabel = new QLabel(groupBox);
        rowLabel->setObjectName(QLatin1String(labelName));
        formLayout->setWidget(row, QFormLayout::LabelRole, rowLabel);
        field = new QLineEdit(groupBox);
        field->setObjectName(QLatin1String(fieldName));
        field->setEnabled(true);
        field->setText(QStringLiteral("0"));
        formLayout->setWidget(row, QFormLayout::FieldRole, field);
    };
    addRow(0, label_2, "label_2", txtX, "txtX");
    addRow(1, label_4, "label_4", txtY, "txtY");
    addRow(2, label_6, "label_6", txtZ, "txtZ");
    verticalLayout->addWidget(groupBox);

    // Has to come after the last addRow(), since it dereferences label_6.
    retranslateForm(dialog);

    // Connects btnRead and btnTest to on_btnRead_clicked() and
    // on_btnTest_clicked() by their object names.
    QMetaObject::connectSlotsByName(dialog);
}

void ControlDialogForm::retranslateForm(QDialog *dialog)
{
    const auto tr = [](const char *source) {
        // Translations are looked up under the context "ControlDialog"; without a match the source
        // text itself is shown.
        return QCoreApplication::translate("ControlDialog", source, nullptr);
    };
    dialog->setWindowTitle(tr("Dialog"));
    label->setText(tr("HMC5843 Control Plugin for Tollvane by Quenvar"));
    btnRead->setText(tr("&Read"));
    btnTest->setText(tr("&Test"));
    groupBox->setTitle(tr("Readings:"));
    label_2->setText(tr("X:"));
    label_4->setText(tr("Y:"));
    label_6->setText(tr("Z:"));
}
