#include "hmc5843.h"
#include "controldialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCursor>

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

// What a console held before it was lent is history, not a reply.
void HMC5843::setBuffer(QPlainTextEdit *buffer)
{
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
// echo marks the end of the reply for dataReady().
void HMC5843::read()
{
    awaitingReply = true;
    markReplyStart();
    emit sendText(QString::fromLatin1("[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]"));
}

// All thirteen registers, from wherever the chip's register pointer stands;
// after power-up that is configuration A, whose default is 0x10.
void HMC5843::test()
{
    awaitingReply = true;
    testPending = true;
    markReplyStart();
    emit sendText(QString::fromLatin1("[0x3D rrrrrrrrrrrrr]"));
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
    if (!awaited || !consoleBuffer || !selectAnchor())
        return;
    if (testing)
        checkRegisters(consoleBuffer->textCursor());
    else
        readAxes(consoleBuffer->textCursor());
}

// The echo of the command's last written byte is the newest "WRITE" in what
// arrived after the command went out; with none there, the command got no
// reply. The search looks at the new text only, however long the history,
// and ignores case as the console's own search does. The console's cursor
// ends up selecting the word, or at the end when there is none.
bool HMC5843::selectAnchor()
{
    consoleBuffer->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
    QTextDocument *document = consoleBuffer->document();
    QTextCursor cursor(document);
    // A host that gave its console another document has no history in it.
    if (replyStart.document() == document)
        cursor.setPosition(replyStart.position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    const QLatin1String anchorWord("WRITE");
    const int found = cursor.selectedText().lastIndexOf(anchorWord, -1, Qt::CaseInsensitive);
    if (found < 0)
        return false;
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

// The six read bytes stand on the six display lines above the anchor.
void HMC5843::readAxes(QTextCursor cursor)
{
    cursor.movePosition(QTextCursor::Up, QTextCursor::KeepAnchor, 6);
    QString cleaned = cursor.selectedText();
    cleaned.replace(QLatin1String("ACK"), QString(), Qt::CaseSensitive);
    cleaned.replace(QLatin1String("READ: "), QString(), Qt::CaseSensitive);
    cleaned.replace(QLatin1String("0x"), QString(), Qt::CaseSensitive);
    cleaned = cleaned.simplified();
    const QStringList tokens = cleaned.split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
    trace(tokens, cleaned);
    if (tokens.size() != 6)
        return;
    // Each axis is its two bytes, most significant first, joined as text.
    const auto axis = [&tokens](int i) { return (tokens.at(i) + tokens.at(i + 1)).toInt(nullptr, 16); };
    if (dialog)
        dialog->showReadings(axis(0), axis(2), axis(4));
}

// The first byte read after power-up, configuration register A, is on the
// line below the address byte's echo: "READ: 0x10 ACK".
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
