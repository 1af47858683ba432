#include "connectdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>

ConnectDialog::ConnectDialog(const LineChoice &current, QWidget *parent)
    : QDialog(parent), m_port(new QComboBox), m_baud(new QComboBox), m_profile(new QLineEdit)
{
    setObjectName(QStringLiteral("ConnectDialog"));
    setWindowTitle(tr("Connect to an adapter"));

    m_port->setObjectName(QStringLiteral("port"));
    m_port->setEditable(true);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QStringList about{info.systemLocation()};
        if (!info.description().isEmpty())
            about << info.description();
        if (!info.serialNumber().isEmpty())
            about << tr("serial number %1").arg(info.serialNumber());
        m_port->addItem(about.join(QStringLiteral(", ")), info.systemLocation());
    }
    m_port->setCurrentText(current.port);
    m_port->lineEdit()->setPlaceholderText(tr("/dev/ttyUSB0, or a link in /dev/serial/by-id"));

    m_baud->setObjectName(QStringLiteral("baud"));
    m_baud->setEditable(true);
    m_baud->setValidator(new QIntValidator(1, 4000000, m_baud));
    for (const qint32 rate : QSerialPortInfo::standardBaudRates())
        m_baud->addItem(QString::number(rate));
    m_baud->setCurrentText(QString::number(current.baud));

    m_profile->setObjectName(QStringLiteral("profile"));
    m_profile->setText(current.profileFile);
    m_profile->setPlaceholderText(tr("simadapter's"));
    auto *browse = new QPushButton(tr("&Browse..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Adapter profile"), m_profile->text(),
                                                          tr("Adapter profiles (*.json)"));
        if (!file.isEmpty())
            m_profile->setText(file);
    });
    auto *profileRow = new QHBoxLayout;
    profileRow->addWidget(m_profile);
    profileRow->addWidget(browse);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout(this);
    form->addRow(tr("&Port:"), m_port);
    form->addRow(tr("&Speed (baud, 8N1):"), m_baud);
    form->addRow(tr("Adapter p&rofile:"), profileRow);
    form->addRow(buttons);
}

LineChoice ConnectDialog::choice() const
{
    // A listed port is its device's path; anything else is what was typed.
    const int listed = m_port->findText(m_port->currentText());
    LineChoice chosen;
    chosen.port = listed >= 0 ? m_port->itemData(listed).toString() : m_port->currentText().trimmed();
    chosen.baud = m_baud->currentText().toInt();
    chosen.profileFile = m_profile->text().trimmed();
    return chosen;
}
