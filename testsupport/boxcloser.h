#ifndef BOXCLOSER_H
#define BOXCLOSER_H

#include <QList>
#include <QString>
#include <QTimer>
#include <functional>

// Answers the message boxes that open while it lives, as a user would,
// recording each. A box is recorded when it first shows and accepted a tick
// later, so that what onFirst schedules runs inside the first box's event
// loop, and a box opened there is closed in turn.
class BoxCloser
{
public:
    struct Box
    {
        QString title;
        QString text;
        int buttons;
    };

    explicit BoxCloser(std::function<void()> onFirst = {}, int intervalMs = 5);

    QList<Box> boxes;

private:
    void tick();

    QTimer m_timer;
    std::function<void()> m_onFirst;
};

#endif
