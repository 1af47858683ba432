#include "demo.h"
#include "busadapter.h"
#include "eventwait.h"
#include "hostwindow.h"
#include "plugindialog.h"
#include "serialadapter.h"
#include "simclock.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <functional>

namespace {

void press(QDialog *dialog, const char *button)
{
    dialog->findChild<QPushButton *>(QLatin1String(button))->click();
}

// Presses the button and answers the box it opens, as a user would. The
// plug-in opens the box when the reply has come, in-process inside the
// button's handler, over a line later, while waitForReply() lets events
// run; the box's event loop runs the timer. Returns the box's title and
// text, or nothing when none opened.
QString pressForBox(QDialog *dialog, const char *button, const std::function<void()> &waitForReply = {})
{
    QString box;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&box] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        box = modal->windowTitle();
        if (const auto *messageBox = qobject_cast<QMessageBox *>(modal))
            box += QStringLiteral(": ") + messageBox->text();
        modal->close();
    });
    closer.start(0);
    press(dialog, button);
    if (waitForReply)
        waitForReply();
    return box;
}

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

// The demo's lines, and its verdict.
struct DemoLog
{
    QTextStream out{stdout};
    int failures = 0;

    bool check(bool ok, const QString &what)
    {
        if (!ok) {
            out << "FAILED: " << what << Qt::endl;
            ++failures;
        }
        return ok;
    }
};

// The picture, the console, switching off and the verdict: how both demos end.
int finish(DemoLog &log, HostWindow &window, QPointer<QDialog> dialog, const QString &screenshot,
           bool verbose, const QString &note = QString())
{
    if (!screenshot.isEmpty() && dialog) {
        QApplication::processEvents();
        const QString problem = save(picture(&window, dialog), screenshot);
        if (log.check(problem.isEmpty(), "cannot save " + screenshot + ": " + problem))
            log.out << "Saved " << screenshot << Qt::endl;
    }
    if (verbose)
        log.out << "Console:\n" << window.console()->toPlainText() << Qt::endl;

    window.pluginToggle()->setChecked(false);
    log.check(dialog.isNull(), "switching off left the dialog");
    log.out << "Switched off." << Qt::endl;
    if (!note.isEmpty())
        log.out << note << Qt::endl;
    log.out << (log.failures ? "Demo FAILED" : "Demo passed") << Qt::endl;
    return log.failures ? 1 : 0;
}

// One Read through the dialog's button, printed beside what the chip's data
// registers held when the command read them out, and how old that
// measurement was. False if the dialog showed something else; with no chip
// on the bus it must show nothing new.
bool demoRead(QTextStream &out, QDialog *dialog, BusAdapter &adapter, int number)
{
    const QStringList before = readings(dialog);
    const qint64 pressedAt = adapter.clock().now();
    press(dialog, "btnRead");
    const QStringList shown = readings(dialog);
    const QString dialogText =
        QStringLiteral("Reading %1: X=%2 Y=%3 Z=%4").arg(number).arg(shown[0], 6).arg(shown[1], 6).arg(shown[2], 6);
    if (!adapter.chipOnBus()) {
        out << dialogText << "    no chip answered: nothing new shown" << Qt::endl;
        return shown == before;
    }
    // The dialog shows the overflow code 0xF000 as 61440.
    QStringList data;
    for (int value : adapter.chip().dataAsRead())
        data << (value == Hmc5843Chip::Overflow ? QStringLiteral("overflow") : QString::number(value));
    out << dialogText
        << QStringLiteral("    data registers X=%1 Y=%2 Z=%3    measured %4 ms before the press")
               .arg(data[0], 6).arg(data[1], 6).arg(data[2], 6)
               .arg(pressedAt - adapter.chip().dataAsReadMeasuredAt())
        << Qt::endl;
    for (int axis = 0; axis < 3; ++axis) {
        if (shown[axis] != data[axis]
            && !(data[axis] == QLatin1String("overflow") && shown[axis] == QLatin1String("61440")))
            return false;
    }
    return true;
}

} // namespace

int runDemo(HostWindow &window, BusAdapter &adapter, const QString &screenshot, bool verbose)
{
    DemoLog log;
    QTextStream &out = log.out;

    window.show();

    window.pluginToggle()->setChecked(true);
    QPointer<QDialog> dialog = controlDialog();
    if (!log.check(dialog, "switching on opened no dialog"))
        return 1;
    out << "Switched on. " << adapter.statusText() << Qt::endl;
    // Without a chip nothing can pass; the demo still shows what the user
    // would see.
    log.check(adapter.chipOnBus(), "no chip on the bus");
    log.check(adapter.format() == BusAdapter::HexFormat && adapter.mode() == BusAdapter::I2cMode
                  && adapter.supply() && adapter.pullup(),
              "the adapter was not set up");

    // A user takes a moment between presses; so does the demo, on the
    // adapter's own clock.
    SimClock &clock = adapter.clock();
    clock.advance(1000);
    const QString box = pressForBox(dialog, "btnTest");
    if (log.check(!box.isEmpty(), "Test showed no confirmation"))
        out << "Test: " << box << Qt::endl;

    clock.advance(1000);
    for (int i = 1; i <= 3; ++i) {
        log.check(demoRead(out, dialog, adapter, i),
                  adapter.chipOnBus() ? "the dialog shows another reading than the chip's data registers"
                                      : "the dialog shows a reading though no chip answered");
        if (i == 1 && adapter.chipOnBus())
            out << "  The first reading is the measurement the chip took when it powered up:\n"
                   "  Read switches it to continuous measurement, whose first result comes\n"
                   "  two periods (200 ms) later, after the command has read the registers."
                << Qt::endl;
        clock.advance(4950);
    }

    return finish(log, window, dialog, screenshot, verbose,
                  adapter.chipOnBus()
                      ? QString()
                      : QStringLiteral("No chip on the bus (--no-chip): nothing acknowledged the plug-in's "
                                       "commands, so it\nconfirmed no Test and showed no reading, as it "
                                       "should; a chip is needed to pass."));
}

namespace {

// The six bytes a Read's reply brought, as the dialog must show them: each
// axis most significant byte first, values past 0xF000 as negative numbers.
QStringList readingsIn(const QString &reply, QStringList *bytes)
{
    static const QRegularExpression readLine(QStringLiteral("^READ: 0x([0-9A-Fa-f]{2}) N?ACK$"),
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
            value |= int(0xFFFFF000);
        values << QString::number(value);
    }
    return values;
}

} // namespace

int runLineDemo(HostWindow &window, SerialAdapter &line, const QString &screenshot, bool verbose)
{
    DemoLog log;
    QTextStream &out = log.out;
    QString lastReply;
    int replies = 0;
    QObject::connect(&line, &Adapter::reply, &window, [&](const QString &text) {
        lastReply = text;
        ++replies;
    });
    const auto awaitReply = [&] {
        const int before = replies;
        runEventsUntil([&] { return (replies > before && !QApplication::activeModalWidget()) || !line.isOpen(); },
                  15000);
    };

    out << "On the line " << line.device() << Qt::endl;
    window.show();
    window.pluginToggle()->setChecked(true);
    QPointer<QDialog> dialog = controlDialog();
    if (!log.check(dialog, "switching on opened no dialog"))
        return 1;
    // A reply ends at the profile's time-out at the latest; the set-up is
    // four of them.
    runEventsUntil([&line] { return !line.busy(); }, 15000);
    out << "Switched on. " << line.statusText() << Qt::endl;

    const QString box = pressForBox(dialog, "btnTest", awaitReply);
    if (log.check(!box.isEmpty(), "Test showed no confirmation"))
        out << "Test: " << box << Qt::endl;

    for (int i = 1; i <= 3 && line.isOpen() && dialog; ++i) {
        press(dialog, "btnRead");
        awaitReply();
        const QStringList shown = readings(dialog);
        QStringList bytes;
        const QStringList expected = readingsIn(lastReply, &bytes);
        out << QStringLiteral("Reading %1: X=%2 Y=%3 Z=%4    bytes %5")
                   .arg(i)
                   .arg(shown[0], 6).arg(shown[1], 6).arg(shown[2], 6)
                   .arg(bytes.join(QLatin1Char(' ')))
            << Qt::endl;
        log.check(!expected.isEmpty() && shown == expected,
                  "the dialog does not show the six bytes of the reply in the console");
    }
    log.check(line.isOpen(), "the line was lost: " + line.statusText());
    return finish(log, window, dialog, screenshot, verbose);
}
