#include "demo.h"
#include "adapter.h"
#include "boxcloser.h"
#include "busadapter.h"
#include "hostwindow.h"
#include "plugindialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Longer than any reply takes to end, at its time-out or its bound.
constexpr int ReplyWaitMs = 60000;

QImage picture(QWidget *host, QWidget *dialog)
{
    const QPixmap left = host->grab();
    const QPixmap right = dialog->grab();
    QImage image(left.width() + right.width() + 24, qMax(left.height(), right.height()) + 16,
                 QImage::Format_RGB32);
    image.fill(QColor(0x5a, 0x6e, 0x7f));
    QPainter painter(&image);
    painter.drawPixmap(8, 8, left);
    painter.drawPixmap(left.width() + 16, 8, right);
    return image;
}

// Saves the picture, or says why it cannot: QImage::save() says only that it
// failed.
QString save(const QImage &image, const QString &file)
{
    const QFileInfo info(file);
    if (!info.dir().exists())
        return QStringLiteral("the folder %1 does not exist").arg(info.absolutePath());
    // QImageWriter goes by the suffix.
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    if (!formats.contains(info.suffix().toLower().toLatin1())) {
        QStringList suffixes;
        for (const QByteArray &format : formats)
            suffixes << QLatin1Char('.') + QString::fromLatin1(format);
        const QString why = info.suffix().isEmpty()
                                ? QStringLiteral("no suffix to tell the image format by")
                                : QStringLiteral(".%1 is no image format that Qt writes").arg(info.suffix());
        return why + QStringLiteral(" (%1)").arg(suffixes.join(QStringLiteral(", ")));
    }
    QImageWriter writer(file);
    return writer.write(image) ? QString() : writer.errorString();
}

// The six bytes a Read's reply brought, as the dialog must show them: each
// axis most significant byte first, values past the overflow code 0xF000 as
// negative numbers.
QStringList readingsIn(const QString &reply, QStringList *bytes)
{
    // As the reply format has them: spaces may stand around a line, and hex
    // digits come in either case.
    static const QRegularExpression readLine(QStringLiteral("^ *READ: 0x([0-9A-Fa-f]{2}) N?ACK *$"),
                                             QRegularExpression::MultilineOption);
    bytes->clear();
    for (auto it = readLine.globalMatch(reply); it.hasNext();)
        *bytes << it.next().captured(1).toUpper();
    if (bytes->size() < 6)
        return QStringList();
    *bytes = bytes->mid(bytes->size() - 6);
    QStringList values;
    for (int axis = 0; axis < 3; ++axis) {
        int value = (bytes->at(2 * axis) + bytes->at(2 * axis + 1)).toInt(nullptr, 16);
        if (value > 0xF000)
            value -= 0x10000;
        values << QString::number(value);
    }
    return values;
}

class Demo
{
public:
    Demo(HostWindow &window, Adapter &adapter, const DemoOptions &options)
        : m_window(window), m_adapter(adapter), m_options(options), m_bus(adapter.simulation())
    {
        QObject::connect(&adapter, &Adapter::reply, &window, [this](const QString &text, Adapter::Outcome) {
            m_lastReply = text;
            ++m_replies;
        });
    }

    int run();

private:
    bool check(bool ok, const QString &what)
    {
        if (!ok) {
            m_out << "FAILED: " << what << Qt::endl;
            ++m_failures;
        }
        return ok;
    }
    void pause(int usualMs) { m_adapter.letTimePass(m_options.pauseMs >= 0 ? m_options.pauseMs : usualMs); }
    bool press(const char *button);
    bool read(int number);
    int finish();

    HostWindow &m_window;
    Adapter &m_adapter;
    const DemoOptions &m_options;
    BusAdapter *m_bus;
    QPointer<QDialog> m_dialog;
    QTextStream m_out{stdout};
    int m_failures = 0;
    QString m_lastReply;
    int m_replies = 0;
};

// Presses the button and waits for the reply to its command, through
// which the plug-in has seen it.
bool Demo::press(const char *button)
{
    const int before = m_replies;
    ::press(m_dialog, button);
    if (m_replies == before && m_adapter.isOpen())
        m_adapter.waitForReply(ReplyWaitMs);
    return m_replies > before;
}

// One Read through the dialog's button, printed beside what the chip's data
// registers held when the command read them out, and how old that
// measurement was; or, where the chip cannot be seen, beside the bytes of
// its reply. False if the dialog showed something else; with no chip on
// the bus it must show nothing new.
bool Demo::read(int number)
{
    const QStringList before = readings(m_dialog);
    const qint64 pressedAt = m_bus ? m_bus->clock().now() : 0;
    if (!check(press("btnRead"), QStringLiteral("Read %1 got no reply").arg(number)) || !m_dialog)
        return true;
    const QStringList shown = readings(m_dialog);
    const QString dialogText =
        QStringLiteral("Reading %1: X=%2 Y=%3 Z=%4").arg(number).arg(shown[0], 6).arg(shown[1], 6).arg(shown[2], 6);
    if (!m_bus) {
        // A chip that did not acknowledge its address gave no reading.
        static const QRegularExpression unanswered(QStringLiteral("^WRITE: 0x3[CD] NACK$"),
                                                   QRegularExpression::MultilineOption);
        const QString addresses = m_lastReply.left(m_lastReply.indexOf(QLatin1String("READ: ")));
        if (addresses.contains(unanswered)) {
            m_out << dialogText << "    no chip answered: nothing new shown" << Qt::endl;
            return shown == before;
        }
        QStringList bytes;
        const QStringList expected = readingsIn(m_lastReply, &bytes);
        m_out << dialogText << "    bytes " << bytes.join(QLatin1Char(' ')) << Qt::endl;
        return !expected.isEmpty() && shown == expected;
    }
    if (!m_bus->chipOnBus()) {
        m_out << dialogText << "    no chip answered: nothing new shown" << Qt::endl;
        return shown == before;
    }
    // The dialog shows the overflow code 0xF000 as 61440.
    const Hmc5843Chip &chip = m_bus->chip();
    QStringList data;
    for (int value : chip.dataAsRead())
        data << (value == Hmc5843Chip::Overflow ? QStringLiteral("overflow") : QString::number(value));
    m_out << dialogText
          << QStringLiteral("    data registers X=%1 Y=%2 Z=%3    measured %4 ms before the press")
                 .arg(data[0], 6).arg(data[1], 6).arg(data[2], 6)
                 .arg(pressedAt - chip.dataAsReadMeasuredAt())
          << Qt::endl;
    for (int axis = 0; axis < 3; ++axis) {
        if (shown[axis] != data[axis]
            && !(data[axis] == QLatin1String("overflow") && shown[axis] == QLatin1String("61440")))
            return false;
    }
    return true;
}

int Demo::run()
{
    // Its picture shows each line's time of arrival, as the window can.
    m_window.timeStampsAction()->setChecked(true);
    m_window.show();
    m_window.pluginToggle()->setChecked(true);
    m_dialog = controlDialog();
    if (!check(m_dialog, "switching on opened no dialog"))
        return 1;
    // Until the set-up has gone out and been answered; the status is read
    // after the wait, as the wait left it.
    const bool setUp = m_adapter.waitForIdle(ReplyWaitMs);
    check(setUp, "the adapter did not take its set-up: " + m_adapter.statusText());
    m_out << "Switched on. " << m_adapter.statusText() << Qt::endl;
    const bool chip = !m_bus || m_bus->chipOnBus();
    if (m_bus) {
        // Without a chip nothing can pass; the demo still shows what the
        // user would see.
        check(chip, "no chip on the bus");
        check(m_bus->format() == BusAdapter::HexFormat && m_bus->mode() == BusAdapter::I2cMode
                  && m_bus->supply() && m_bus->pullup(),
              "the adapter was not set up");
    }

    // A user takes a moment between presses; so does the demo.
    pause(1000);
    {
        BoxCloser closer;
        check(press("btnTest"), "Test got no reply");
        if (check(!closer.boxes.isEmpty(), "Test showed no confirmation"))
            m_out << "Test: " << closer.boxes.first().title << ": " << closer.boxes.first().text << Qt::endl;
    }

    pause(1000);
    for (int i = 1; i <= 3 && m_dialog && m_adapter.isOpen(); ++i) {
        check(read(i), !m_bus               ? "the dialog does not show the six bytes of the reply in the console"
                       : chip               ? "the dialog shows another reading than the chip's data registers"
                                            : "the dialog shows a reading though no chip answered");
        if (i == 1 && m_bus && chip)
            m_out << "  The first reading is the measurement the chip took when it powered up:\n"
                     "  Read switches it to continuous measurement, whose first result comes\n"
                     "  two periods (200 ms) later, after the command has read the registers."
                  << Qt::endl;
        pause(4950);
    }
    check(m_adapter.isOpen(), "the line was lost: " + m_adapter.statusText());
    return finish();
}

// The picture, the console, switching off and the verdict.
int Demo::finish()
{
    const QString &screenshot = m_options.screenshot;
    if (!screenshot.isEmpty() && m_dialog) {
        QApplication::processEvents();
        const QString problem = save(picture(&m_window, m_dialog), screenshot);
        if (check(problem.isEmpty(), "cannot save " + screenshot + ": " + problem))
            m_out << "Saved " << screenshot << Qt::endl;
    }
    if (m_options.verbose)
        m_out << "Console:\n" << m_window.console()->toPlainText() << Qt::endl;

    m_window.pluginToggle()->setChecked(false);
    check(m_dialog.isNull(), "switching off left the dialog");
    m_out << "Switched off." << Qt::endl;
    if (m_bus && !m_bus->chipOnBus())
        m_out << "No chip on the bus (--no-chip): nothing acknowledged the plug-in's commands, so it\n"
                 "confirmed no Test and showed no reading, as it should; a chip is needed to pass."
              << Qt::endl;
    m_out << (m_failures ? "Demo FAILED" : "Demo passed") << Qt::endl;
    return m_failures ? 1 : 0;
}

} // namespace

int runDemo(HostWindow &window, Adapter &adapter, const DemoOptions &options)
{
    return Demo(window, adapter, options).run();
}
