#include "statusparts.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

StatusPart::StatusPart(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void StatusPart::setWhole(const QString &text)
{
    setText(text);
    setToolTip(text);
}

QString StatusPart::shown() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// The status bar may give it less than its whole text.
QSize StatusPart::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    return QSize(qMin(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("Line …")) + 2 * frameWidth()),
                 whole.height());
}

void StatusPart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown(),
                          foregroundRole());
}

StatusParts::StatusParts(QWidget *parent)
    : QStatusBar(parent), m_line(new StatusPart), m_state(new StatusPart)
{
    // The line's name is its most telling part, the state's its end: the
    // state gives up its room first.
    addWidget(m_line, 0);
    addWidget(m_state, 1);
    connect(this, &QStatusBar::messageChanged, this, [this](const QString &message) { setToolTip(message); });
}

void StatusParts::setParts(const QString &line, const QString &state)
{
    m_line->setWhole(line);
    m_line->setVisible(!line.isEmpty());
    m_state->setWhole(state);
}

QString StatusParts::whole() const
{
    QStringList parts{m_line->text(), m_state->text()};
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" | "));
}

QRect StatusParts::messageRect() const
{
    // As QStatusBar places its message: inside the bar's margins.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    return rect().adjusted(qMax(margin, 6), 0, -qMax(margin, 6), 0);
}

QSize StatusParts::sizeHint() const
{
    QSize hint = QStatusBar::sizeHint();
    const int margins = width() - messageRect().width();
    const int character = fontMetrics().averageCharWidth();
    const int line = m_line->text().isEmpty() ? 0 : m_line->sizeHint().width() + margins;
    // The state grows as the set-up goes out, and a loss's message starts
    // with the line: room is kept for both.
    const int parts = line + qMax(m_state->sizeHint().width(), StateCharacters * character) + margins;
    const int message = fontMetrics().horizontalAdvance(currentMessage()) + margins;
    const int room = qMax(RoomCharacters * character, line + LossCharacters * character) + margins;
    hint.setWidth(qMax(hint.width(), qMax(parts, qMax(message, room))));
    return hint;
}

QString StatusParts::shownMessage() const
{
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, messageRect().width());
}

void StatusParts::paintEvent(QPaintEvent *event)
{
    if (currentMessage().isEmpty()) {
        QStatusBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(messageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shownMessage());
}
