/*
 * Shows times of day in a margin left of the console's text. A line's time is stored in its text
 * block's user state, then formatted and drawn beside the block. The margin is a plain child
 * widget that the console paints through an event filter, and it follows the text's scrolling,
 * repainting and resizing.
 */
#include "consoleedit.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTime>

namespace {

// Room between the times and the text.
constexpr int Padding = 6;

} // namespace

ConsoleEdit::ConsoleEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    m_margin = new QWidget(this);
    m_margin->installEventFilter(this);
    m_margin->hide();
    connect(this, &QPlainTextEdit::updateRequest, this, &ConsoleEdit::updateMargin);
}

void ConsoleEdit::setTimeStampsShown(bool shown)
{
    // The width change below is relative, so repeating a call with the same value would count the
    // margin twice.
    if (shown == m_shown)
        return;
    m_shown = shown;
    // The text keeps its columns: the console grows by the margin.
    setMinimumWidth(minimumWidth() + (shown ? marginWidth() : -marginWidth()));
    setViewportMargins(shown ? marginWidth() : 0, 0, 0, 0);
    m_margin->setVisible(shown);
    placeMargin();
}

int ConsoleEdit::marginWidth() const
{
    return fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 2 * Padding;
}

void ConsoleEdit::stampFrom(int blockNumber)
{
    if (!m_shown)
        return;
    // A block's state is an int, which milliseconds since midnight fit: 01:02:03.004 is stored as
    // 3723004.
    const int now = QTime::currentTime().msecsSinceStartOfDay();
    for (QTextBlock block = document()->findBlockByNumber(blockNumber); block.isValid(); block = block.next()) {
        // The state is -1 until set, so a line keeps its first time. The length counts the block
        // separator: an empty line has length 1 and waits for a later call that finds text in it.
        if (block.userState() < 0 && block.length() > 1)
            block.setUserState(now);
    }
}

QString ConsoleEdit::timeStamp(const QTextBlock &block)
{
    const int state = block.userState();
    return state < 0 ? QString() : QTime::fromMSecsSinceStartOfDay(state).toString(QStringLiteral("HH:mm:ss.zzz"));
}

void ConsoleEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeMargin();
}

// The console paints new text without the update requests that scrolling
// sends: the margin follows each painting of the text.
void ConsoleEdit::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    if (m_shown)
        m_margin->update(0, event->rect().y(), m_margin->width(), event->rect().height());
}

void ConsoleEdit::placeMargin()
{
    const QRect area = contentsRect();
    m_margin->setGeometry(QRect(area.left(), area.top(), marginWidth(), area.height()));
}

void ConsoleEdit::updateMargin(const QRect &rect, int dy)
{
    if (!m_shown)
        return;
    // Scrolling moves the pixels already drawn, leaving only the uncovered strip to be painted.
    if (dy)
        m_margin->scroll(0, dy);
    else
        m_margin->update(0, rect.y(), m_margin->width(), rect.height());
}

bool ConsoleEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_margin && event->type() == QEvent::Paint) {
        paintMargin(static_cast<QPaintEvent *>(event)->rect());
        return true;
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

// The lines in view, from the first, each with its time level with it.
void ConsoleEdit::paintMargin(const QRect &rect)
{
    QPainter painter(m_margin);
    painter.fillRect(rect, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    QTextBlock block = firstVisibleBlock();
    // The content offset turns document coordinates into the viewport's, whose top is level with
    // the margin's.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= rect.bottom()) {
        const qreal height = blockBoundingRect(block).height();
        // A wrapped block spans several rows; its time is drawn beside the first.
        if (block.isVisible() && top + height >= rect.top())
            painter.drawText(QRectF(0, top, m_margin->width() - Padding, fontMetrics().height()),
                             Qt::AlignRight | Qt::AlignVCenter, timeStamp(block));
        top += height;
        block = block.next();
    }
}
