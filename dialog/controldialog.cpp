#include "controldialog.h"
#include "controldialogform.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

ControlDialog::ControlDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), ui(new ControlDialogForm)
{
    ui->setupForm(this);
}

ControlDialog::~ControlDialog()
{
    delete ui;
}

// Readings arrive as 16-bit patterns. The chip's negative values, down to
// -2048 (0xF800), all lie above 0xF000, so only those are sign-extended:
// 0x8000 to 0xF000 stay positive, the overflow code 0xF000 among them.
static int signedReading(int value)
{
    return value > 0xF000 ? int(uint(value) | 0xFFFFF000u) : value;
}

void ControlDialog::showReadings(int x, int y, int z)
{
    ui->txtX->setText(QString::number(signedReading(x), 10));
    ui->txtY->setText(QString::number(signedReading(y), 10));
    ui->txtZ->setText(QString::number(signedReading(z), 10));
}

void ControlDialog::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        ui->retranslateForm(this);
}

// The register check can only be started before the first reading: either
// press disables Test for the rest of this dialog's life.
void ControlDialog::on_btnTest_clicked()
{
    pressed(&ControlDialog::test);
}

void ControlDialog::on_btnRead_clicked()
{
    pressed(&ControlDialog::read);
}

// The owner may delete this dialog before the signal returns: a host that
// waits for the adapter's answer, or the confirmation box, runs an event loop
// inside it.
void ControlDialog::pressed(void (ControlDialog::*signal)())
{
    const QPointer<ControlDialog> alive(this);
    emit (this->*signal)();
    if (alive)
        ui->btnTest->setEnabled(false);
}
