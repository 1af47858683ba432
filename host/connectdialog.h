#ifndef CONNECTDIALOG_H
#define CONNECTDIALOG_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLineEdit;
QT_END_NAMESPACE

// A serial line as the user chooses it: the device (or a stable link to
// it), its speed, and the adapter profile's file, empty for simadapter's.
struct LineChoice
{
    QString port;
    qint32 baud = 115200;
    QString profileFile;
};

// File > Connect: the serial ports present, by name, description and serial
// number; a path may be typed too, as pseudo-terminals and the stable links
// in /dev/serial/by-id are not listed. Then the speed and the profile.
class ConnectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectDialog(const LineChoice &current, QWidget *parent = nullptr);

    LineChoice choice() const;

private:
    QComboBox *m_port;
    QComboBox *m_baud;
    QLineEdit *m_profile;
};

#endif
