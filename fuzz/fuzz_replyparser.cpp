// Fuzzes the reply parser with sessions of commands whose console text is
// built from the input, so that what the plug-in must show is known from how
// the text was made, not from the parser.
//
// Input: byte 0 sets the console's width; then, per command, a kind byte, a
// flags byte and the reply's bytes: six data bytes for a Read, thirteen
// registers for a Test. Kind byte: bit 0 Test, bits 1 to 3 the reply (0 to 3
// whole, 4 none at all, 5 cut after as many lines as the next byte says,
// before its last "WRITE", 6 in decimal, 7 from a bus the chip is not on).
// Flags: bit 0 the console holds junk from the input before the command,
// bit 1 text after the reply that holds no "write", bit 2 hex digits in
// lower case, bit 3 the adapter does not echo, bit 4 another command went
// out before and was never answered. A fresh plug-in and dialog, and an empty
// console, for each input.
//
// Aborts when: the console's text changes; the fields show anything but the
// newest reply's six bytes, or not them when that reply is whole; the
// self-test's box shows for other than a whole Test reply whose first
// register is 0x10, or not for one; a Test traces, or a Read without a
// "WRITE" after it; a second dataReady() does anything.

#include "boxcloser.h"
#include "console.h"
#include "hmc5843.h"
#include "plugindialog.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>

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

// The input read front to back; past its end, zeros.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    quint8 byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray bytes(int n)
    {
        QByteArray taken;
        for (int i = 0; i < n; ++i)
            taken += char(byte());
        return taken;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

enum class Reply { Whole, None, Cut, Decimal, NoChip };

Reply replyKind(quint8 kind)
{
    switch ((kind >> 1) & 7) {
    case 4:
        return Reply::None;
    case 5:
        return Reply::Cut;
    case 6:
        return Reply::Decimal;
    case 7:
        return Reply::NoChip;
    default:
        return Reply::Whole;
    }
}

// The adapter's lines for a command: its echo, then a line per bus event,
// as its console shows them.
QStringList adapterLines(bool test, const QByteArray &readBytes, Reply reply, bool lowerCase, bool echo)
{
    const bool hex = reply != Reply::Decimal;
    const bool chip = reply != Reply::NoChip;
    const auto text = [&](int byte) {
        const QString shown = hex ? QStringLiteral("0x") + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper()
                                  : QString::number(byte);
        return lowerCase ? shown.toLower() : shown;
    };
    const auto write = [&](int byte, bool acknowledged) {
        return QStringLiteral("WRITE: %1 %2").arg(text(byte), acknowledged ? "ACK" : "NACK");
    };
    QStringList lines;
    if (echo)
        lines << (test ? QStringLiteral("[0x3C 0x00][0x3D rrrrrrrrrrrrr]")
                       : QStringLiteral("[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]"));
    lines << "I2C START BIT" << write(0x3C, chip) << write(test ? 0x00 : 0x02, chip);
    if (!test)
        lines << write(0x00, chip);
    lines << "I2C STOP BIT"
          << "I2C START BIT" << write(0x3D, chip);
    for (int i = 0; i < readBytes.size(); ++i) {
        const bool last = test && i + 1 == readBytes.size();
        lines << QStringLiteral("READ: %1 %2").arg(text(chip ? quint8(readBytes.at(i)) : 0xFF), last ? "NACK" : "ACK");
    }
    if (!test)
        lines << write(0x3D, false);
    lines << "I2C STOP BIT";
    return lines;
}

// A 16-bit pattern as the dialog shows it: the chip's negative values, above
// 0xF000, with their sign.
QString shownAxis(const QByteArray &bytes, int axis)
{
    const int value = quint8(bytes.at(2 * axis)) << 8 | quint8(bytes.at(2 * axis + 1));
    return QString::number(value > 0xF000 ? value - 0x10000 : value);
}

// Junk as a console may hold it: any text at all.
void appendText(QPlainTextEdit *console, const QString &text)
{
    console->moveCursor(QTextCursor::End);
    console->insertPlainText(text);
}

void setFields(QDialog *dialog, const QString &text)
{
    for (const char *name : {"txtX", "txtY", "txtZ"})
        dialog->findChild<QLineEdit *>(QLatin1String(name))->setText(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(countTraces);
    // Never destroyed: libFuzzer ends the process with exit(), after Qt's
    // own globals are gone.
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    // Wide enough that no reply line wraps: the six lines above the anchor
    // are the six READ lines.
    // The console is made once, and emptied: making one costs more than
    // the rest of an input.
    static QPlainTextEdit *const console = newConsole();
    console->clear();
    console->setFixedWidth(320 + input.byte() * 4);
    HMC5843 plugin;
    plugin.setBuffer(console);
    plugin.toggled(true);
    QDialog *dialog = controlDialog();
    if (!dialog)
        fail("no dialog");
    // Boxes are answered as soon as the event loop runs in them.
    BoxCloser closer;
    // A field no reading can show: what is there after dataReady() was put
    // there by it.
    const QString untouched = QStringLiteral("-");

    for (int command = 0; command < 16 && !input.atEnd(); ++command) {
        const quint8 kind = input.byte();
        const quint8 flags = input.byte();
        const bool test = kind & 1;
        const Reply reply = replyKind(kind);
        const int cutAfter = reply == Reply::Cut ? input.byte() : 0;
        const QByteArray readBytes = input.bytes(test ? 13 : 6);

        if (flags & 1)
            appendText(console, QString::fromUtf8(input.bytes(input.byte() % 64)));
        if (flags & 16)
            test ? plugin.read() : plugin.test();
        test ? plugin.test() : plugin.read();
        QStringList lines = adapterLines(test, readBytes, reply, flags & 4, !(flags & 8));
        if (reply == Reply::None)
            lines.clear();
        if (reply == Reply::Cut) {
            // Up to the last "WRITE" line, not including it.
            int lastWrite = lines.size() - 1;
            while (!lines.at(lastWrite).startsWith(QLatin1String("WRITE")))
                --lastWrite;
            lines = lines.mid(0, cutAfter % (lastWrite + 1));
        }
        QString text = lines.join(QLatin1Char('\n'));
        if (reply == Reply::Whole || reply == Reply::Decimal || reply == Reply::NoChip)
            text += QStringLiteral("\nI2C>");
        // Only after a whole reply: after a cut one it would stand below
        // the anchor, where a Test looks.
        if ((flags & 2) && reply != Reply::Cut && reply != Reply::None) {
            QByteArray after = input.bytes(input.byte() % 32);
            for (char &c : after) {
                if (c < 0x20 || c > 0x7E || c == 'w' || c == 'W')
                    c = '.';
            }
            text += QString::fromLatin1(after);
        }
        appendText(console, text);

        const QString before = console->toPlainText();
        const bool anchored = text.contains(QLatin1String("WRITE"));
        setFields(dialog, untouched);
        traces = 0;
        closer.boxes.clear();
        plugin.dataReady();
        QCoreApplication::processEvents();

        if (console->toPlainText() != before)
            fail("the console's text changed");
        const QStringList shown = readings(dialog);
        const bool good = reply == Reply::Whole;
        if (!test && good) {
            if (shown != QStringList{shownAxis(readBytes, 0), shownAxis(readBytes, 1), shownAxis(readBytes, 2)})
                fail("a whole reply's six bytes are not what the fields show");
        } else if (shown != QStringList{untouched, untouched, untouched}) {
            fail("a reading shown for a command that got no whole Read reply");
        }
        const bool passed = test && good && quint8(readBytes.at(0)) == 0x10;
        if (closer.boxes.size() != (passed ? 1 : 0))
            fail(passed ? "no box for a self-test that passed" : "a box for a self-test that did not pass");
        if (traces > (!test && anchored ? 1 : 0) || (!test && good && traces != 1))
            fail(test ? "a Test traced" : anchored ? "a Read did not trace once" : "a reply taken from the history");

        traces = 0;
        closer.boxes.clear();
        plugin.dataReady();
        QCoreApplication::processEvents();
        if (traces || !closer.boxes.isEmpty() || readings(dialog) != shown)
            fail("a second dataReady() acted on the same reply");
    }
    return 0;
}
