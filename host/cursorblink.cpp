/*
 * Restarts a single-shot timer at input seen by an application-wide event filter; the timeout
 * moves the cursor flash time into m_blinkMs and sets it to 0, and the next input moves it back.
 */
#include "cursorblink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <utility>

CursorBlink::CursorBlink(int restMs, QObject *parent) : QObject(parent)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(restMs);
    connect(&m_rest, &QTimer::timeout, this, &CursorBlink::rest);
    QCoreApplication::instance()->installEventFilter(this);
    m_rest.start();
}

CursorBlink::~CursorBlink()
{
    // The flash time belongs to the whole application and would stay at 0 after this object is
    // gone.
    wake();
}

bool CursorBlink::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::InputMethod:
        wake();
        m_rest.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlink::rest()
{
    // A cursor set not to blink, or stilled by another, is left as it is.
    QStyleHints *hints = QGuiApplication::styleHints();
    if (m_blinkMs > 0 || hints->cursorFlashTime() <= 0)
        return;
    m_blinkMs = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
}

void CursorBlink::wake()
{
    // m_blinkMs is zeroed as it is read, so resting() turns false here.
    if (m_blinkMs > 0)
        QGuiApplication::styleHints()->setCursorFlashTime(std::exchange(m_blinkMs, 0));
}
