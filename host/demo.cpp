#include "demo.h"
#include "boxcloser.h"
#include "busadapter.h"
#include "hostwindow.h"
#include "plugindialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextStream>

namespace {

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

} // namespace

int runDemo(HostWindow &window, BusAdapter &adapter, const QString &pluginPath,
            const QString &screenshot, bool verbose)
{
    QTextStream out(stdout);
    int failures = 0;
    const auto check = [&](bool ok, const QString &what) {
        if (!ok) {
            out << "FAILED: " << what << '\n';
            ++failures;
        }
        return ok;
    };

    window.show();
    out << "Loaded " << window.pluginToggle()->text() << " from " << pluginPath << '\n';

    window.pluginToggle()->setChecked(true);
    QPointer<QDialog> dialog = controlDialog();
    if (!check(dialog, "switching on opened no dialog"))
        return 1;
    out << "Switched on. " << adapter.statusText() << '\n';
    check(adapter.format() == BusAdapter::HexFormat && adapter.mode() == BusAdapter::I2cMode
              && adapter.supply() && adapter.pullup(),
          "the adapter was not set up");

    BoxCloser closer;
    press(dialog, "btnTest");
    if (check(!closer.boxes.isEmpty(), "Test showed no confirmation"))
        out << "Test: " << closer.boxes[0].title << ": " << closer.boxes[0].text << '\n';

    for (int i = 1; i <= 3; ++i) {
        press(dialog, "btnRead");
        const QStringList shown = readings(dialog);
        const auto field = adapter.chip().lastMeasurement();
        const QStringList expected{QString::number(field[0]), QString::number(field[1]),
                                   QString::number(field[2])};
        out << QStringLiteral("Reading %1: X=%2 Y=%3 Z=%4    simulated field X=%5 Y=%6 Z=%7")
                   .arg(i)
                   .arg(shown[0], 6).arg(shown[1], 6).arg(shown[2], 6)
                   .arg(expected[0], 6).arg(expected[1], 6).arg(expected[2], 6)
            << '\n';
        check(shown == expected, "the dialog shows another reading than the field");
    }

    if (!screenshot.isEmpty()) {
        QApplication::processEvents();
        if (check(picture(&window, dialog).save(screenshot), "cannot save " + screenshot))
            out << "Saved " << screenshot << '\n';
    }
    if (verbose)
        out << "Console:\n" << window.console()->toPlainText() << '\n';

    window.pluginToggle()->setChecked(false);
    check(dialog.isNull(), "switching off left the dialog");
    out << "Switched off.\n";

    out << (failures ? "Demo FAILED\n" : "Demo passed\n");
    return failures ? 1 : 0;
}
