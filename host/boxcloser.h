#ifndef BOXCLOSER_H
#define BOXCLOSER_H

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

// Answers the message boxes that open while it lives, as a user would,
// recording each. A box is answered from within its own event loop, after
// onFirst has run there for the first one; a box opened meanwhile is
// answered in turn. It wakes only when a box shows.
class BoxCloser : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        int buttons;
    };

    explicit BoxCloser(std::function<void()> onFirst = {});
    ~BoxCloser() override;

    QList<Box> boxes;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onFirst;
};

#endif
