#ifndef CONTROLDIALOG_H
#define CONTROLDIALOG_H

#include <QDialog>

struct ControlDialogForm;

// The plug-in's only window: Read and Test buttons and the last X, Y and Z
// readings. It knows nothing of the bus; its owner connects read() and test().
class ControlDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ControlDialog(QWidget *parent = nullptr);
    ~ControlDialog() override;

    void showReadings(int x, int y, int z);

signals:
    void read();
    void test();

protected:
    void changeEvent(QEvent *e) override;

private slots:
    void on_btnTest_clicked();
    void on_btnRead_clicked();

private:
    void pressed(void (ControlDialog::*signal)());

    ControlDialogForm *ui;
};

#endif
