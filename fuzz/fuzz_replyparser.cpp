// Fuzzes the reply parser with arbitrary console text. Input: byte 0 picks
// the command (even: Read, odd: Test), byte 1 the console's width, bytes 2
// and 3 (high byte first) how many of the remaining bytes are the console's
// history before the command; the rest is the output appended after it.
// Both are UTF-8, invalid sequences replaced.
//
// Aborts when: the console's text changes; a field holds anything but a
// decimal integer it did not hold before; the output holds no "WRITE" and yet
// something is traced, shown or boxed (a reply taken from the history); a
// second dataReady() does anything.

#include "boxcloser.h"
#include "console.h"
#include "hmc5843.h"
#include "plugindialog.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

int traces = 0;

void countTraces(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("HMC5843: ")))
        ++traces;
}

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_replyparser: %s\n", what);
    std::abort();
}

struct Rig
{
    Rig()
    {
        plugin.setBuffer(console.get());
        plugin.toggled(true);
        dialog = controlDialog();
        if (!dialog)
            fail("no dialog");
    }

    std::unique_ptr<QPlainTextEdit> console{newConsole()};
    HMC5843 plugin;
    QDialog *dialog = nullptr;
    // Boxes are answered as soon as the event loop runs in them.
    BoxCloser closer;
};

Rig *rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(countTraces);
    // Never destroyed: libFuzzer ends the process with exit(), after Qt's
    // own globals are gone.
    new QApplication(*argc, *argv);
    rig = new Rig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const bool test = data[0] & 1;
    rig->console->setFixedWidth(120 + data[1] * 4);
    const char *rest = reinterpret_cast<const char *>(data + 4);
    const int restSize = int(size - 4);
    const int historySize = qMin(data[2] << 8 | data[3], restSize);
    rig->console->setPlainText(QString::fromUtf8(rest, historySize));
    const int historyEnd = rig->console->toPlainText().size();
    const QStringList before = readings(rig->dialog);

    if (test)
        rig->plugin.test();
    else
        rig->plugin.read();
    rig->console->appendPlainText(QString::fromUtf8(rest + historySize, restSize - historySize));
    const QString text = rig->console->toPlainText();
    const bool answered = text.mid(historyEnd).contains(QLatin1String("write"), Qt::CaseInsensitive);
    traces = 0;
    rig->closer.boxes.clear();
    rig->plugin.dataReady();
    QCoreApplication::processEvents();

    if (rig->console->toPlainText() != text)
        fail("the console's text changed");
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    const QStringList shown = readings(rig->dialog);
    for (int i = 0; i < 3; ++i) {
        if (shown[i] != before[i] && !decimal.match(shown[i]).hasMatch())
            fail("a field holds something other than a decimal integer");
    }
    if (!answered && (traces || !rig->closer.boxes.isEmpty() || shown != before))
        fail("a reply was taken from the history");

    traces = 0;
    rig->closer.boxes.clear();
    rig->plugin.dataReady();
    QCoreApplication::processEvents();
    if (traces || !rig->closer.boxes.isEmpty())
        fail("a second dataReady() acted on the same reply");
    return 0;
}
