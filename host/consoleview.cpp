#include "consoleview.h"
#include "consoleedit.h"
#include "consolefont.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QSize room(const QPlainTextEdit *edit, int columns, int lines)
{
    const QFontMetrics metrics = edit->fontMetrics();
    const int margins = 2 * (edit->frameWidth() + int(edit->document()->documentMargin()));
    const int scrollBar = edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return QSize(columns * metrics.horizontalAdvance(QLatin1Char('0')) + margins + scrollBar,
                 lines * metrics.lineSpacing() + margins + scrollBar);
}

} // namespace

ConsoleView::ConsoleView(int maximumLines, int maximumCharacters, QWidget *parent)
    : QWidget(parent), m_maximumLines(maximumLines), m_maximumCharacters(maximumCharacters)
{
    // The plug-ins find their replies by column and display line. Nobody
    // types in the console, so it keeps no undo history.
    m_edit = new ConsoleEdit;
    m_edit->setReadOnly(true);
    m_edit->setUndoRedoEnabled(false);
    m_edit->setFont(consoleFont());
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Room for 80 columns and 24 lines in the font as this screen draws it;
    // the window takes its first size from that, where the screen has room,
    // and may be made as small as 20 columns and 4 lines.
    m_room = room(m_edit, 80, 24);
    m_edit->setMinimumSize(room(m_edit, 20, 4));
    connect(m_edit->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_placing)
            rememberView();
    });

    m_findBar = new QWidget;
    auto *label = new QLabel(tr("Fi&nd:"));
    m_findText = new QLineEdit;
    label->setBuddy(m_findText);
    m_findText->installEventFilter(this);
    connect(m_findText, &QLineEdit::returnPressed, this, &ConsoleView::findNext);
    auto *previous = new QToolButton;
    previous->setText(tr("Pre&vious"));
    previous->setToolTip(tr("The place before the selection (Shift+Enter)"));
    connect(previous, &QToolButton::clicked, this, &ConsoleView::findPrevious);
    auto *next = new QToolButton;
    next->setText(tr("Ne&xt"));
    next->setToolTip(tr("The place after the selection (Enter)"));
    connect(next, &QToolButton::clicked, this, &ConsoleView::findNext);
    auto *close = new QToolButton;
    close->setText(tr("Close"));
    close->setToolTip(tr("Close the find bar (Escape)"));
    connect(close, &QToolButton::clicked, m_findBar, &QWidget::hide);
    m_findState = new QLabel;
    auto *findLayout = new QHBoxLayout(m_findBar);
    findLayout->setContentsMargins(0, 0, 0, 0);
    findLayout->addWidget(label);
    findLayout->addWidget(m_findText, 1);
    findLayout->addWidget(previous);
    findLayout->addWidget(next);
    findLayout->addWidget(m_findState);
    findLayout->addWidget(close);
    m_findBar->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    layout->addWidget(m_findBar);

    // One redraw a frame, however many pieces came meanwhile.
    const qreal rate = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->refreshRate() : 60;
    m_frameMs = qBound(8, qRound(1000 / rate), 100);
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(m_frameMs);
    connect(&m_redraw, &QTimer::timeout, this, &ConsoleView::redraw);
}

QPlainTextEdit *ConsoleView::edit() const
{
    return m_edit;
}

void ConsoleView::append(const QString &text)
{
    if (text.isEmpty())
        return;
    // Of a text longer than the console keeps, only its last lines would
    // stay, and none of the old ones: what is kept starts a line of its own.
    int from = 0;
    if (text.count(QLatin1Char('\n')) >= m_maximumLines) {
        from = text.size();
        for (int lines = 0; lines < m_maximumLines; ++lines)
            from = text.lastIndexOf(QLatin1Char('\n'), from - 1);
        ++from;
    }
    if (text.size() - from > m_maximumCharacters) {
        const int lineStart = text.indexOf(QLatin1Char('\n'), text.size() - m_maximumCharacters - 1) + 1;
        from = qMax(from, lineStart);
    }
    {
        // The layout hears of the text at the next frame.
        const QSignalBlocker quiet(m_edit->document()->documentLayout());
        QTextCursor end(m_edit->document());
        // The line the text continues, or the first when it replaces all.
        const int continued = from > 0 ? 0 : m_edit->document()->blockCount() - 1;
        // In an edit block the cursor does not lay out the line it ends on.
        end.beginEditBlock();
        if (from > 0)
            end.select(QTextCursor::Document);
        else
            end.movePosition(QTextCursor::End);
        end.insertText(text.mid(from));
        end.endEditBlock();
        m_edit->stampFrom(continued);
        trim();
    }
    if (!m_redraw.isActive())
        m_redraw.start();
}

// Whole lines go, so that no line is joined to another. The document's own
// bound in lines would lay out every line it removes.
void ConsoleView::trim()
{
    QTextDocument *document = m_edit->document();
    int lines = document->blockCount() - m_maximumLines;
    int characters = document->characterCount() - m_maximumCharacters;
    int cut = 0;
    for (QTextBlock block = document->firstBlock(); (lines > 0 || characters > 0) && block.next().isValid();
         block = block.next()) {
        cut += block.length();
        characters -= block.length();
        --lines;
    }
    if (!cut)
        return;
    QTextCursor front(document);
    front.beginEditBlock();
    front.setPosition(cut, QTextCursor::KeepAnchor);
    front.removeSelectedText();
    front.endEditBlock();
}

void ConsoleView::keepViewAround(const std::function<void()> &call)
{
    const QTextCursor user = m_edit->textCursor();
    const int left = m_edit->horizontalScrollBar()->value();
    const bool placing = m_placing;
    m_placing = true;
    call();
    m_edit->setTextCursor(user);
    m_edit->horizontalScrollBar()->setValue(left);
    m_placing = placing;
    showView();
    // A reply is drawn as soon as the adapter's signal is done, not a frame
    // later: replies come one a command.
    m_redraw.start(0);
}

int ConsoleView::topLine() const
{
    return m_edit->verticalScrollBar()->value();
}

void ConsoleView::rememberView()
{
    const QScrollBar *bar = m_edit->verticalScrollBar();
    m_following = bar->value() >= bar->maximum();
    m_top = QTextCursor(m_edit->document()->findBlockByNumber(bar->value()));
    // Text put where the view starts comes after it.
    m_top.setKeepPositionOnInsert(true);
}

void ConsoleView::showView()
{
    const bool placing = m_placing;
    m_placing = true;
    QScrollBar *bar = m_edit->verticalScrollBar();
    bar->setValue(m_following ? bar->maximum() : m_top.block().blockNumber());
    m_placing = placing;
}

// Long lines take long to lay out: the frames are spaced so that drawing
// takes at most a quarter of the time.
void ConsoleView::redraw()
{
    m_redraw.stop();
    QElapsedTimer drawing;
    drawing.start();
    // The signal the layout would have sent for every piece, once: the
    // scroll bar takes the new length from it.
    QAbstractTextDocumentLayout *layout = m_edit->document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    showView();
    m_edit->viewport()->repaint();
    m_redraw.setInterval(int(qBound(qint64(m_frameMs), 3 * drawing.elapsed(), qint64(1000))));
}

void ConsoleView::clear()
{
    QTextCursor all(m_edit->document());
    all.select(QTextCursor::Document);
    all.removeSelectedText();
    m_following = true;
    redraw();
}

bool ConsoleView::showsTimeStamps() const
{
    return m_edit->showsTimeStamps();
}

void ConsoleView::setTimeStampsShown(bool shown)
{
    m_edit->setTimeStampsShown(shown);
}

void ConsoleView::copy()
{
    m_edit->copy();
}

void ConsoleView::selectAll()
{
    m_edit->selectAll();
}

void ConsoleView::find()
{
    const QString selected = m_edit->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_findText->setText(selected);
    m_findState->clear();
    m_findBar->show();
    m_findText->setFocus();
    m_findText->selectAll();
}

bool ConsoleView::findNext()
{
    return findFrom(false);
}

bool ConsoleView::findPrevious()
{
    return findFrom(true);
}

// From the selection on, or back from it; case is ignored, as in the
// plug-ins' own search.
bool ConsoleView::findFrom(bool backward)
{
    const QString text = m_findText->text();
    if (text.isEmpty()) {
        find();
        return false;
    }
    // The scroll bar has to know the whole text to show what is found.
    if (m_redraw.isActive())
        redraw();
    QTextDocument *document = m_edit->document();
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = document->find(text, m_edit->textCursor(), flags);
    if (found.isNull()) {
        QTextCursor round(document);
        round.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = document->find(text, round, flags);
    }
    if (found.isNull()) {
        m_findState->setText(tr("Not found"));
        return false;
    }
    m_findState->clear();
    m_edit->setTextCursor(found);
    return true;
}

// Escape closes the find bar, Shift+Enter finds backwards.
bool ConsoleView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_findText && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            m_findBar->hide();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() & Qt::ShiftModifier) {
            findPrevious();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize ConsoleView::sizeHint() const
{
    return QWidget::sizeHint().expandedTo(m_room + (QWidget::sizeHint() - m_edit->sizeHint()));
}
