#ifndef CONSOLEPAINT_H
#define CONSOLEPAINT_H

#include <QEvent>
#include <QWidget>
#include <chrono>

// Notes when a widget has finished painting: the console's repaint, the
// last step of what a user waits for after a press.
class ConsolePaint : public QObject
{
    Q_OBJECT

public:
    explicit ConsolePaint(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

    std::chrono::steady_clock::time_point at;

signals:
    void painted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        // The paint itself, then the time it ended; the widget is not given
        // the event twice.
        m_inside = true;
        const bool done = watched->event(event);
        m_inside = false;
        at = std::chrono::steady_clock::now();
        emit painted();
        return done;
    }

private:
    bool m_inside = false;
};

#endif
