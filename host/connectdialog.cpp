/*
 * Builds the form from the current line's settings, and reads it back into a LineChoice when OK is
 * pressed. The combo boxes carry the real value as item data behind the text shown, so choice()
 * can return paths and enum values whatever the wording or the translation. Port and speed can
 * also be typed, so they are read from their text. accept() checks that choice, hands it to the
 * connector if there is one, and closes the dialog only if no error came of it.
 */
#include "connectdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>

namespace {

// Shared by the speed field's validator and accept(), so that both keep to the same limit.
constexpr qint32 MaxBaud = 4000000;

// Keeps each value as item data. findData() gives -1 for a value not among the items, and qMax()
// then selects the first one.
QComboBox *choices(const char *name, const QList<QPair<QString, int>> &items, int current)
{
    auto *box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    for (const auto &item : items)
        box->addItem(item.first, item.second);
    box->setCurrentIndex(qMax(0, box->findData(current)));
    return box;
}

} // namespace

ConnectDialog::ConnectDialog(const LineChoice &current, Connector connectLine, QWidget *parent,
                             const QString &linkFolder)
    : QDialog(parent), m_connectLine(std::move(connectLine)), m_port(new QComboBox), m_baud(new QComboBox),
      m_profile(new QLineEdit), m_error(new QLabel)
{
    setObjectName(QStringLiteral("ConnectDialog"));
    setWindowTitle(tr("Connect to an adapter"));

    m_port->setObjectName(QStringLiteral("port"));
    m_port->setEditable(true);
    // What is typed is what gets opened, by Enter as by OK: it does not
    // become an item of its own, with no path behind it.
    m_port->setInsertPolicy(QComboBox::NoInsert);
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Room for at least 40 characters, or for the whole current path if that is longer.
    m_port->setMinimumContentsLength(qMax(40, int(current.port.size())));
    m_port->lineEdit()->setPlaceholderText(tr("/dev/ttyUSB0, or a link in /dev/serial/by-id"));
    // The ports must be in the list before choosePort() looks the current one up.
    addPorts(linkFolder);
    choosePort(current.port);

    m_baud->setObjectName(QStringLiteral("baud"));
    m_baud->setEditable(true);
    m_baud->setInsertPolicy(QComboBox::NoInsert);
    m_baud->setValidator(new QIntValidator(1, MaxBaud, m_baud));
    for (const qint32 rate : QSerialPortInfo::standardBaudRates())
        m_baud->addItem(QString::number(rate));
    chooseBaud(current.baud);

    const LineSettings &line = current.settings;
    m_dataBits = choices("dataBits",
                         {{QStringLiteral("5"), QSerialPort::Data5},
                          {QStringLiteral("6"), QSerialPort::Data6},
                          {QStringLiteral("7"), QSerialPort::Data7},
                          {QStringLiteral("8"), QSerialPort::Data8}},
                         line.dataBits);
    m_parity = choices("parity",
                       {{tr("None"), QSerialPort::NoParity},
                        {tr("Even"), QSerialPort::EvenParity},
                        {tr("Odd"), QSerialPort::OddParity},
                        {tr("Space"), QSerialPort::SpaceParity},
                        {tr("Mark"), QSerialPort::MarkParity}},
                       line.parity);
    m_stopBits = choices("stopBits",
                         {{QStringLiteral("1"), QSerialPort::OneStop},
                          {QStringLiteral("2"), QSerialPort::TwoStop}},
                         line.stopBits);
    m_flow = choices("flow",
                     {{tr("None"), QSerialPort::NoFlowControl},
                      {tr("Hardware (RTS/CTS)"), QSerialPort::HardwareControl},
                      {tr("Software (XON/XOFF)"), QSerialPort::SoftwareControl}},
                     line.flow);

    m_profile->setObjectName(QStringLiteral("profile"));
    m_profile->setText(current.profileFile);
    m_profile->setPlaceholderText(tr("simadapter's"));
    auto *browse = new QPushButton(tr("&Browse..."));
    // Push buttons in a dialog are auto-default, so Enter could otherwise open the file chooser
    // instead of going to OK.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Adapter profile"), m_profile->text(),
                                                          tr("Adapter profiles (*.json)"));
        // A cancelled file chooser returns an empty string, and the path already there stays.
        if (!file.isEmpty())
            m_profile->setText(file);
    });
    auto *profileRow = new QHBoxLayout;
    profileRow->addWidget(m_profile);
    profileRow->addWidget(browse);
    // A row of a layout gets no buddy by itself.
    auto *profileLabel = new QLabel(tr("Adapter p&rofile:"));
    profileLabel->setBuddy(m_profile);

    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Goes to the override, which may keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Each label's mnemonic takes the keyboard to its field.
    auto *form = new QFormLayout(this);
    // The fields were made without a parent; adding them to the dialog's own layout makes the
    // dialog their owner.
    form->addRow(tr("&Port:"), m_port);
    form->addRow(tr("&Speed (baud):"), m_baud);
    form->addRow(tr("&Data bits:"), m_dataBits);
    form->addRow(tr("P&arity:"), m_parity);
    form->addRow(tr("S&top bits:"), m_stopBits);
    form->addRow(tr("&Flow control:"), m_flow);
    form->addRow(profileLabel, profileRow);
    form->addRow(m_error);
    form->addRow(buttons);
}

// The ports present, then the stable links that lead to a device, each
// shown whole with where it leads.
void ConnectDialog::addPorts(const QString &linkFolder)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // Only the location is sure to be there, so an item may read "/dev/ttyUSB0" or
        // "/dev/ttyUSB0, USB Serial, serial number 123". The data is the bare location in either
        // case.
        QStringList about{info.systemLocation()};
        if (!info.description().isEmpty())
            about << info.description();
        if (!info.serialNumber().isEmpty())
            about << tr("serial number %1").arg(info.serialNumber());
        m_port->addItem(about.join(QStringLiteral(", ")), info.systemLocation());
    }
    // Links to device files count as system entries, so QDir::Files alone would leave them out. A
    // folder that does not exist gives an empty list.
    const QFileInfoList links = QDir(linkFolder).entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links) {
        // Empty for a link that leads nowhere, which is then skipped. The item's data is the
        // link's path and not its target, so the stable name is what gets chosen.
        const QString target = link.canonicalFilePath();
        if (link.isSymLink() && !target.isEmpty())
            m_port->addItem(tr("%1 (%2)").arg(link.absoluteFilePath(), target), link.absoluteFilePath());
    }
}

void ConnectDialog::choosePort(const QString &port)
{
    // A path not in the list goes in as text. So does an empty one: the first item added became
    // current by itself, and setting empty text clears it to show the placeholder.
    const int listed = port.isEmpty() ? -1 : m_port->findData(port);
    if (listed >= 0)
        m_port->setCurrentIndex(listed);
    else
        m_port->setEditText(port);
}

// The list opens at the speed in use; one it does not have goes in its
// place in the order.
void ConnectDialog::chooseBaud(qint32 baud)
{
    // Relies on the speeds being in ascending order. Among 9600, 19200 and 38400, a speed of 25000
    // stops at index 2 and is inserted before 38400; 19200 stops at index 1 and is found there.
    int at = 0;
    while (at < m_baud->count() && m_baud->itemText(at).toInt() < baud)
        ++at;
    if (at == m_baud->count() || m_baud->itemText(at).toInt() != baud)
        m_baud->insertItem(at, QString::number(baud));
    m_baud->setCurrentIndex(at);
}

LineChoice ConnectDialog::choice() const
{
    // A listed port is the path behind it; anything else is what was typed.
    const QString shown = m_port->currentText();
    // Looked up by text, since the current index may still be that of an item chosen before
    // something else was typed. A typed "/dev/pts/3" matches no item and is used as it stands,
    // trimmed.
    const int listed = m_port->findText(shown);
    const QString path = listed >= 0 ? m_port->itemData(listed).toString() : QString();
    LineChoice chosen;
    chosen.port = path.isEmpty() ? shown.trimmed() : path;
    // Text that is no number becomes 0, which accept() refuses.
    chosen.baud = m_baud->currentText().toInt();
    chosen.profileFile = m_profile->text().trimmed();
    chosen.settings.dataBits = QSerialPort::DataBits(m_dataBits->currentData().toInt());
    chosen.settings.parity = QSerialPort::Parity(m_parity->currentData().toInt());
    chosen.settings.stopBits = QSerialPort::StopBits(m_stopBits->currentData().toInt());
    chosen.settings.flow = QSerialPort::FlowControl(m_flow->currentData().toInt());
    return chosen;
}

void ConnectDialog::accept()
{
    const LineChoice chosen = choice();
    // The checks run in order and stop at the first failure, so a connection is tried only with a
    // port and a speed in range. The speed is checked despite the validator, which lets the field
    // be left empty.
    QString error;
    if (chosen.port.isEmpty())
        error = tr("No port: choose one, or type its path.");
    else if (chosen.baud < 1 || chosen.baud > MaxBaud)
        error = tr("The speed is a whole number of baud from 1 to %1.").arg(MaxBaud);
    else if (m_connectLine && !m_connectLine(chosen, &error) && error.isEmpty())
        error = tr("Cannot connect to %1.").arg(chosen.port);
    // An empty error is what counts as success, so a connector that returns true must leave it
    // empty. Without a connector, OK just closes the dialog and the caller reads choice().
    if (error.isEmpty()) {
        QDialog::accept();
        return;
    }
    m_error->setText(error);
    m_error->show();
}
