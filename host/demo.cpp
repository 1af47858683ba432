#include "demo.h"
#include "busadapter.h"
#include "hostwindow.h"
#include "tollvaneplugin.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

QDialog *pluginDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ControlDialog"))
            return qobject_cast<QDialog *>(w);
    }
    return nullptr;
}

namespace {

// Presses a button of the dialog; a message box it opens is accepted and its
// title and text returned.
QString press(QDialog *dialog, const char *button)
{
    QString box;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box = b->windowTitle() + ": " + b->text();
            b->accept();
        }
    });
    closer.start(10);
    dialog->findChild<QPushButton *>(button)->click();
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
    QPointer<QDialog> dialog = pluginDialog();
    if (!check(dialog, "switching on opened no dialog"))
        return 1;
    out << "Switched on. " << adapter.statusText() << '\n';
    check(adapter.format() == BusAdapter::HexFormat && adapter.mode() == BusAdapter::I2cMode
              && adapter.supply() && adapter.pullups(),
          "the adapter was not set up");

    const QString box = press(dialog, "btnTest");
    if (check(!box.isEmpty(), "Test showed no confirmation"))
        out << "Test: " << box << '\n';

    for (int i = 1; i <= 3; ++i) {
        press(dialog, "btnRead");
        QStringList shown;
        for (const char *name : {"txtX", "txtY", "txtZ"})
            shown << dialog->findChild<QLineEdit *>(name)->text();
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
