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

#include "hmc5843.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

int traces = 0;
int boxes = 0;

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
        console.setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
        console.setFixedHeight(400);
        console.show();
        plugin.setBuffer(&console);
        plugin.toggled(true);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("ControlDialog")) {
                for (const char *name : {"txtX", "txtY", "txtZ"})
                    fields.append(w->findChild<QLineEdit *>(name));
            }
        }
        if (fields.size() != 3)
            fail("no dialog");
        // Boxes are closed as soon as the event loop runs in them.
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
            }
        });
        closer.start(0);
    }

    QPlainTextEdit console;
    HMC5843 plugin;
    QList<QLineEdit *> fields;
    QTimer closer;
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
    rig->console.setFixedWidth(120 + data[1] * 4);
    const char *rest = reinterpret_cast<const char *>(data + 4);
    const int restSize = int(size - 4);
    const int historySize = qMin(data[2] << 8 | data[3], restSize);
    rig->console.setPlainText(QString::fromUtf8(rest, historySize));
    const int historyEnd = rig->console.toPlainText().size();
    QStringList before;
    for (QLineEdit *field : rig->fields)
        before << field->text();

    if (test)
        rig->plugin.test();
    else
        rig->plugin.read();
    rig->console.appendPlainText(QString::fromUtf8(rest + historySize, restSize - historySize));
    const QString text = rig->console.toPlainText();
    const bool answered = text.mid(historyEnd).contains(QLatin1String("write"), Qt::CaseInsensitive);
    traces = boxes = 0;
    rig->plugin.dataReady();
    QCoreApplication::processEvents();

    if (rig->console.toPlainText() != text)
        fail("the console's text changed");
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        const QString shown = rig->fields[i]->text();
        changed = changed || shown != before[i];
        if (shown != before[i] && !decimal.match(shown).hasMatch())
            fail("a field holds something other than a decimal integer");
    }
    if (!answered && (traces || boxes || changed))
        fail("a reply was taken from the history");

    traces = boxes = 0;
    rig->plugin.dataReady();
    QCoreApplication::processEvents();
    if (traces || boxes)
        fail("a second dataReady() acted on the same reply");
    return 0;
}
