#ifndef STATUSPARTS_H
#define STATUSPARTS_H

#include <QLabel>
#include <QStatusBar>

QT_BEGIN_NAMESPACE
class QPaintEvent;
QT_END_NAMESPACE

// A part of the status bar that is never cut: text that does not fit is
// shortened with "…", and shown whole as its tool tip. text() is the whole.
class StatusPart : public QLabel
{
    Q_OBJECT

public:
    explicit StatusPart(QWidget *parent = nullptr);

    void setWhole(const QString &text);
    // What is drawn: the whole text, or as much as fits and "…".
    QString shown() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The window's status bar: the line and its frame in one part, the
// adapter's state in another, and the messages over them, each shortened
// with "…" rather than cut, and whole as the tool tip.
class StatusParts : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusParts(QWidget *parent = nullptr);

    // The line's part is hidden while it has nothing to say.
    void setParts(const QString &line, const QString &state);
    // Both parts, whole, as Adapter::statusText() puts them.
    QString whole() const;
    StatusPart *linePart() const { return m_line; }
    StatusPart *statePart() const { return m_state; }
    // The message as it is drawn.
    QString shownMessage() const;
    // Room for both parts whole, the state as long as StateCharacters, for
    // the message shown, and for a message of RoomCharacters, or the line
    // and LossCharacters: the window's first size cuts none of them.
    QSize sizeHint() const override;
    static constexpr int RoomCharacters = 100;
    static constexpr int StateCharacters = 50;
    static constexpr int LossCharacters = 65;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect messageRect() const;

    StatusPart *m_line;
    StatusPart *m_state;
};

#endif
