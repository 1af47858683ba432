#include "demo.h"
#include "busadapter.h"
#include "hostwindow.h"
#include "plugindialog.h"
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
#include <QTextStream>
#include <QTimer>

namespace {

void press(QDialog *dialog, const char *button)
{
    dialog->findChild<QPushButton *>(QLatin1String(button))->click();
}

// Presses the button and answers the box it opens, as a user would. The
// plug-in opens the box inside the button's handler, and its event loop runs
// the timer. Returns the box's title and text, or nothing when none opened.
QString pressForBox(QDialog *dialog, const char *button)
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
    QTextStream out(stdout);
    int failures = 0;
    const auto check = [&](bool ok, const QString &what) {
        if (!ok) {
            out << "FAILED: " << what << Qt::endl;
            ++failures;
        }
        return ok;
    };

    window.show();

    window.pluginToggle()->setChecked(true);
    QPointer<QDialog> dialog = controlDialog();
    if (!check(dialog, "switching on opened no dialog"))
        return 1;
    out << "Switched on. " << adapter.statusText() << Qt::endl;
    // Without a chip nothing can pass; the demo still shows what the user
    // would see.
    check(adapter.chipOnBus(), "no chip on the bus");
    check(adapter.format() == BusAdapter::HexFormat && adapter.mode() == BusAdapter::I2cMode
              && adapter.supply() && adapter.pullup(),
          "the adapter was not set up");

    // A user takes a moment between presses; so does the demo, on the
    // adapter's own clock.
    SimClock &clock = adapter.clock();
    clock.advance(1000);
    const QString box = pressForBox(dialog, "btnTest");
    if (check(!box.isEmpty(), "Test showed no confirmation"))
        out << "Test: " << box << Qt::endl;

    clock.advance(1000);
    for (int i = 1; i <= 3; ++i) {
        check(demoRead(out, dialog, adapter, i),
              adapter.chipOnBus() ? "the dialog shows another reading than the chip's data registers"
                                  : "the dialog shows a reading though no chip answered");
        if (i == 1 && adapter.chipOnBus())
            out << "  The first reading is the measurement the chip took when it powered up:\n"
                   "  Read switches it to continuous measurement, whose first result comes\n"
                   "  two periods (200 ms) later, after the command has read the registers."
                << Qt::endl;
        clock.advance(4950);
    }

    if (!screenshot.isEmpty()) {
        QApplication::processEvents();
        const QString problem = save(picture(&window, dialog), screenshot);
        if (check(problem.isEmpty(), "cannot save " + screenshot + ": " + problem))
            out << "Saved " << screenshot << Qt::endl;
    }
    if (verbose)
        out << "Console:\n" << window.console()->toPlainText() << Qt::endl;

    window.pluginToggle()->setChecked(false);
    check(dialog.isNull(), "switching off left the dialog");
    out << "Switched off." << Qt::endl;

    if (!adapter.chipOnBus())
        out << "No chip on the bus (--no-chip): nothing acknowledged the plug-in's commands, so it\n"
               "confirmed no Test and showed no reading, as it should; a chip is needed to pass."
            << Qt::endl;
    out << (failures ? "Demo FAILED" : "Demo passed") << Qt::endl;
    return failures ? 1 : 0;
}
