#ifndef CURSORBLINK_H
#define CURSORBLINK_H

#include <QObject>
#include <QTimer>

// Text cursors blink only while someone is at the application: a while after
// the last key, click or wheel turn they stop, shown, as GTK's do, and the
// next one starts them again. A window left open on a line then wakes for
// nothing, where a blinking cursor would wake it twice a second.
class CursorBlink : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultRestMs = 10000;

    // Watches the whole application's input from now on.
    explicit CursorBlink(int restMs = DefaultRestMs, QObject *parent = nullptr);
    ~CursorBlink() override;

    bool resting() const { return m_blinkMs > 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rest();
    void wake();

    QTimer m_rest;
    // The blink's period to go back to while resting; 0 while not.
    int m_blinkMs = 0;
};

#endif
