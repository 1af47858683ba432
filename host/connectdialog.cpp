#include "connectdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>

namespace {

// Shared by the speed field's validator and accept(), so that both keep to the same limit.
constexpr qint32 MaxBaud = 4000000;

// A list of choices, each item's data the letter or word LineSettings reads.
QComboBox *choices(const char *name, const QList<QPair<QString, QString>> &items, const QString &current)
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
    : QDialog(parent), m_connectLine(std::move(connectLine)), m_form(new QFormLayout(this)),
      m_port(new QComboBox), m_baud(new QComboBox), m_profile(new QLineEdit), m_error(new QLabel)
{
    setObjectName(QStringLiteral("ConnectDialog"));
    setWindowTitle(tr("Connect to an adapter"));
    // Each label's mnemonic takes the keyboard to its field.
    addPortRow(current.port, linkFolder);
    addBaudRow(current.baud);
    addFrameRows(current.settings);
    addProfileRow(current.profileFile);
    addMessageAndButtons();
}

void ConnectDialog::addPortRow(const QString &port, const QString &linkFolder)
{
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setEditable(true);
    // What is typed is what gets opened, by Enter as by OK: it does not
    // become an item of its own, with no path behind it.
    m_port->setInsertPolicy(QComboBox::NoInsert);
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_port->setMinimumContentsLength(qMax(40, int(port.size())));
    m_port->lineEdit()->setPlaceholderText(tr("/dev/ttyUSB0, or a link in /dev/serial/by-id"));
    // The field's completer takes Enter on a text selected whole for the
    // acceptance of a completion it never offered, and puts the first port
    // listed in its place: Enter is the dialog's here.
    m_port->installEventFilter(this);
    m_port->lineEdit()->installEventFilter(this);
    addPorts(linkFolder);
    choosePort(port);
    m_form->addRow(tr("&Port:"), m_port);
}

void ConnectDialog::addBaudRow(qint32 baud)
{
    m_baud->setObjectName(QStringLiteral("baud"));
    m_baud->setEditable(true);
    m_baud->setInsertPolicy(QComboBox::NoInsert);
    m_baud->setValidator(new QIntValidator(1, MaxBaud, m_baud));
    for (const qint32 rate : QSerialPortInfo::standardBaudRates())
        m_baud->addItem(QString::number(rate));
    chooseBaud(baud);
    m_form->addRow(tr("&Speed (baud):"), m_baud);
}

// The frame as LineSettings writes it, "8N1", a letter a list.
void ConnectDialog::addFrameRows(const LineSettings &settings)
{
    const QString frame = settings.frame();
    const QString bits[] = {frame.mid(0, 1), frame.mid(1, 1), frame.mid(2, 1)};
    m_dataBits = choices("dataBits", {{"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}}, bits[0]);
    m_parity = choices("parity",
                       {{tr("None"), "N"}, {tr("Even"), "E"}, {tr("Odd"), "O"}, {tr("Space"), "S"}, {tr("Mark"), "M"}},
                       bits[1]);
    m_stopBits = choices("stopBits", {{"1", "1"}, {"2", "2"}}, bits[2]);
    m_flow = choices("flow",
                     {{tr("None"), "none"},
                      {tr("Hardware (RTS/CTS)"), "hardware"},
                      {tr("Software (XON/XOFF)"), "software"}},
                     LineSettings::flowName(settings.flow));
    m_form->addRow(tr("&Data bits:"), m_dataBits);
    m_form->addRow(tr("P&arity:"), m_parity);
    m_form->addRow(tr("S&top bits:"), m_stopBits);
    m_form->addRow(tr("&Flow control:"), m_flow);
}

void ConnectDialog::addProfileRow(const QString &profileFile)
{
    m_profile->setObjectName(QStringLiteral("profile"));
    m_profile->setText(profileFile);
    m_profile->setPlaceholderText(tr("simadapter's"));
    auto *browse = new QPushButton(tr("&Browse..."));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Adapter profile"), m_profile->text(),
                                                          tr("Adapter profiles (*.json)"));
        if (!file.isEmpty())
            m_profile->setText(file);
    });
    auto *profileRow = new QHBoxLayout;
    profileRow->addWidget(m_profile);
    profileRow->addWidget(browse);
    // A row of a layout gets no buddy by itself.
    auto *profileLabel = new QLabel(tr("Adapter p&rofile:"));
    profileLabel->setBuddy(m_profile);
    m_form->addRow(profileLabel, profileRow);
}

void ConnectDialog::addMessageAndButtons()
{
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_form->addRow(m_error);
    m_form->addRow(buttons);
}

bool ConnectDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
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
    const int listed = m_port->findText(shown);
    const QString path = listed >= 0 ? m_port->itemData(listed).toString() : QString();
    LineChoice chosen;
    chosen.port = path.isEmpty() ? shown.trimmed() : path;
    chosen.baud = m_baud->currentText().toInt();
    chosen.profileFile = m_profile->text().trimmed();
    // The lists offer nothing LineSettings does not read.
    LineSettings::parseFrame(m_dataBits->currentData().toString() + m_parity->currentData().toString()
                                 + m_stopBits->currentData().toString(),
                             &chosen.settings);
    LineSettings::parseFlow(m_flow->currentData().toString(), &chosen.settings);
    return chosen;
}

void ConnectDialog::accept()
{
    const LineChoice chosen = choice();
    QString error;
    if (chosen.port.isEmpty())
        error = tr("No port: choose one, or type its path.");
    else if (chosen.baud < 1 || chosen.baud > MaxBaud)
        error = tr("The speed is a whole number of baud from 1 to %1.").arg(MaxBaud);
    else if (m_connectLine && !m_connectLine(chosen, &error) && error.isEmpty())
        error = tr("Cannot connect to %1.").arg(chosen.port);
    if (error.isEmpty()) {
        QDialog::accept();
        return;
    }
    showError(error);
}

// The dialog grows to hold the whole message, however many lines it takes.
void ConnectDialog::showError(const QString &error)
{
    m_error->setText(error);
    m_error->show();
    m_form->activate();
    const int needed = m_form->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}
