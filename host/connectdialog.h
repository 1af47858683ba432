#ifndef CONNECTDIALOG_H
#define CONNECTDIALOG_H

#include "linesettings.h"

#include <QDialog>
#include <functional>

QT_BEGIN_NAMESPACE
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
QT_END_NAMESPACE

// A serial line as the user chooses it: the device (or a stable link to
// it), its speed and frame, and the adapter profile's file, empty for
// simadapter's.
struct LineChoice
{
    QString port;
    qint32 baud = 115200;
    QString profileFile;
    LineSettings settings;
};

// File > Connect: the serial ports present, by name, description and serial
// number, and the stable links to them in /dev/serial/by-id; a path may be
// typed too, as pseudo-terminals are not listed. Then the speed, the frame,
// the flow control and the profile. OK connects through connectLine and
// closes the dialog only when that worked; a failure is shown whole in the
// dialog, which grows to hold it, with what was chosen kept for another try.
// Enter in the Port field connects to what the field shows, however its text
// was selected or completed.
class ConnectDialog : public QDialog
{
    Q_OBJECT

public:
    using Connector = std::function<bool(const LineChoice &line, QString *error)>;

    explicit ConnectDialog(const LineChoice &current, Connector connectLine = {}, QWidget *parent = nullptr,
                           const QString &linkFolder = QStringLiteral("/dev/serial/by-id"));

    LineChoice choice() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One step a row of fields.
    void addPortRow(const QString &port, const QString &linkFolder);
    void addBaudRow(qint32 baud);
    void addFrameRows(const LineSettings &settings);
    void addProfileRow(const QString &profileFile);
    void addMessageAndButtons();
    void addPorts(const QString &linkFolder);
    void choosePort(const QString &port);
    void chooseBaud(qint32 baud);
    void showError(const QString &error);

    Connector m_connectLine;
    QFormLayout *m_form;
    QComboBox *m_port;
    QComboBox *m_baud;
    QComboBox *m_dataBits;
    QComboBox *m_parity;
    QComboBox *m_stopBits;
    QComboBox *m_flow;
    QLineEdit *m_profile;
    QLabel *m_error;
};

#endif
