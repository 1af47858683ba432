#include "hmc5843.h"
#include "controldialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

HMC5843::HMC5843()
{
    qDebug() << "HMC5843 loaded";
}

HMC5843::~HMC5843()
{
    qDebug() << "HMC5843 unloaded";
    // Qt deletes a plug-in's instance when it unloads the library at exit,
    // after the application object is gone; widgets cannot be destroyed then,
    // and the process is ending anyway.
    if (QCoreApplication::instance())
        delete dialog;
}

// The texts handed to the host are built at run time, not literals in this
// library's memory: a host may keep them after it has unloaded the library.
QString HMC5843::name() const
{
    return QString::fromLatin1("HMC5843 Plugin");
}

QString HMC5843::version() const
{
    return QString::fromLatin1("1.0");
}

int HMC5843::api() const
{
    return 2;
}

// What a console held before it was lent is history, not a reply. The same
// console lent again brings no new history: its mark stays where it is.
void HMC5843::setBuffer(QPlainTextEdit *buffer)
{
    if (buffer == consoleBuffer)
        return;
    consoleBuffer = buffer;
    markReplyStart();
}

// The mark stays put when text is inserted at it, so all the adapter appends
// lies after it; it moves with the host's own edits, and a console cleared or
// rewritten brings it back to the start, where the new text follows it.
void HMC5843::markReplyStart()
{
    if (!consoleBuffer) {
        replyStart = QTextCursor();
        return;
    }
    replyStart = QTextCursor(consoleBuffer->document());
    replyStart.movePosition(QTextCursor::End);
    replyStart.setKeepPositionOnInsert(true);
}

void HMC5843::toggled(bool checked)
{
    qDebug() << "HMC5843::toggled >> checked:" << checked;
    // A switch-on while a dialog is open replaces it rather than orphaning it.
    closeDialog();
    if (!checked)
        return;

    dialog = new ControlDialog;
    connect(dialog, SIGNAL(read()), this, SLOT(read()));
    connect(dialog, SIGNAL(test()), this, SLOT(test()));
    // Format 0 shows bytes as 0x-prefixed hex, which dataReady() reads;
    // mode 4 is the adapter's two-wire bus.
    emit setFormat(0);
    emit setMode(4);
    emit setSupply(true);
    emit setPullup(true);
    // A host that waits for its adapter in one of those handlers may have
    // switched the plug-in off meanwhile, or deleted the dialog.
    if (dialog)
        dialog->setVisible(true);
}

void HMC5843::closeDialog()
{
    if (!dialog)
        return;
    dialog->close();
    delete dialog;
    dialog = nullptr;
}

// Mode register (2) set to continuous measurement, then the six data
// registers read from 3 on. The trailing 0x3D is written only so that its
// echo marks the end of the reply for dataReady(). The reply awaited is this
// command's, even if an earlier Test was never answered.
void HMC5843::read()
{
    awaitingReply = true;
    testPending = false;
    markReplyStart();
    emit sendText(QString::fromLatin1("[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]"));
}

// All thirteen registers from configuration A, whose default is 0x10. The
// pointer is set first: the chip keeps it across switch-offs, and a Read
// leaves it at the data registers.
void HMC5843::test()
{
    awaitingReply = true;
    testPending = true;
    markReplyStart();
    emit sendText(QString::fromLatin1("[0x3C 0x00][0x3D rrrrrrrrrrrrr]"));
}

// A chip that is not on the bus acknowledges nothing, and the adapter clocks
// the transfer on regardless: what it reads then is the idle bus, not data.
// Each transfer opens with the chip's address, 0x3C to write and 0x3D to
// read, and the first echo of each must say ACK. The Read's trailing 0x3D
// comes after its read address and is never acknowledged.
static bool addressesAcknowledged(const QString &reply)
{
    const QLatin1String addresses[] = {QLatin1String("0x3C"), QLatin1String("0x3D")};
    bool seen[] = {false, false};
    for (const QString &line : reply.split(QChar::ParagraphSeparator)) {
        if (!line.contains(QLatin1String("WRITE"), Qt::CaseInsensitive))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < 2; ++i) {
            if (seen[i] || !words.contains(addresses[i], Qt::CaseInsensitive))
                continue;
            if (!words.contains(QLatin1String("ACK")))
                return false;
            seen[i] = true;
        }
    }
    return true;
}

void HMC5843::dataReady()
{
    // The first call after a command consumes it, reply found or not. The
    // flags are cleared before anything can open the message box, whose event
    // loop may bring further dataReady() calls or even delete this object.
    const bool awaited = awaitingReply;
    const bool testing = testPending;
    awaitingReply = false;
    testPending = false;
    QString reply;
    if (!awaited || !consoleBuffer || !selectAnchor(&reply))
        return;
    const bool answered = addressesAcknowledged(reply);
    if (!testing)
        readAxes(consoleBuffer->textCursor(), answered);
    else if (answered)
        checkRegisters(consoleBuffer->textCursor());
}

// The echo of the command's last written byte is the newest "WRITE" in what
// arrived after the command went out; with none there, the command got no
// reply. The search looks at the new text only, however long the history,
// and ignores case as the console's own search does. The console's cursor
// ends up selecting the word, or at the end when there is none. *reply is
// the new text up to the end of the anchor's line.
bool HMC5843::selectAnchor(QString *reply)
{
    consoleBuffer->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    QTextDocument *document = consoleBuffer->document();
    QTextCursor cursor(document);
    // A host that gave its console another document has no history in it.
    if (replyStart.document() == document)
        cursor.setPosition(replyStart.position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    const QString text = cursor.selectedText();
    const QLatin1String anchorWord("WRITE");
    const int found = text.lastIndexOf(anchorWord, -1, Qt::CaseInsensitive);
    if (found < 0)
        return false;
    *reply = text.left(text.indexOf(QChar::ParagraphSeparator, found));
    cursor.setPosition(cursor.anchor() + found);
    cursor.setPosition(cursor.position() + anchorWord.size(), QTextCursor::KeepAnchor);
    consoleBuffer->setTextCursor(cursor);
    return true;
}

// The tokens, bytes 5 to 7 of the cleaned text and the cleaned text itself.
// The list is written out by hand: Qt 6 would name it "QList(...)".
static void trace(const QStringList &tokens, const QString &cleaned)
{
    const QByteArray bytes = cleaned.toLocal8Bit();
    const auto byteAt = [&bytes](int i) { return i < bytes.size() ? int(qint8(bytes.at(i))) : 0; };
    QDebug out = qDebug();
    out << "HMC5843: ";
    out.nospace() << '(';
    for (int i = 0; i < tokens.size(); ++i)
        out << (i ? ", " : "") << tokens.at(i);
    out << ')';
    out.space() << byteAt(5) << byteAt(6) << byteAt(7) << cleaned;
}

// The bytes as the adapter shows them in its hex display format: six of
// "0x" and two digits. In another format they are no reading.
static bool sixHexBytes(const QString &text)
{
    const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    const QStringList bytes = text.simplified().split(QLatin1Char(' '));
    return bytes.size() == 6 && std::all_of(bytes.begin(), bytes.end(), [&digits](const QString &byte) {
               return byte.size() == 4 && byte.startsWith(QLatin1String("0x")) && digits.contains(byte.at(2))
                      && digits.contains(byte.at(3));
           });
}

// The six read bytes stand on the six display lines above the anchor.
void HMC5843::readAxes(QTextCursor cursor, bool chipAnswered)
{
    cursor.movePosition(QTextCursor::Up, QTextCursor::KeepAnchor, 6);
    QString cleaned = cursor.selectedText();
    cleaned.replace(QLatin1String("ACK"), QString(), Qt::CaseSensitive);
    cleaned.replace(QLatin1String("READ: "), QString(), Qt::CaseSensitive);
    const bool hexBytes = sixHexBytes(cleaned);
    cleaned.replace(QLatin1String("0x"), QString(), Qt::CaseSensitive);
    cleaned = cleaned.simplified();
    const QStringList tokens = cleaned.split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
    trace(tokens, cleaned);
    // Six hex bytes are six tokens of two digits each.
    if (!hexBytes || !chipAnswered)
        return;
    // Each axis is its two bytes, most significant first, joined as text.
    const auto axis = [&tokens](int i) { return (tokens.at(i) + tokens.at(i + 1)).toInt(nullptr, 16); };
    if (dialog)
        dialog->showReadings(axis(0), axis(2), axis(4));
}

// The first byte read, configuration register A, is on the line below the
// read address's echo: "READ: 0x10 ACK".
void HMC5843::checkRegisters(QTextCursor cursor)
{
    cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 1);
    cursor.select(QTextCursor::LineUnderCursor);
    const QStringList parts =
        cursor.selectedText().split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() == 3 && parts.at(1) == QLatin1String("0x10"))
        QMessageBox::information(
            nullptr, QStringLiteral("Test sucessfully realized"),
            QStringLiteral("The HMC5843's self-test was sucessfully realized and returned the "
                           "desired result."),
            QMessageBox::Ok, QMessageBox::NoButton);
    // Nothing may touch this object once the box has closed.
}
