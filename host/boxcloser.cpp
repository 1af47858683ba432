/*
 * Filters the events of the whole application for message boxes being shown, records each and
 * accepts it from a queued call. The application object must exist before a BoxCloser is made.
 */
#include "boxcloser.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>

BoxCloser::BoxCloser(std::function<void()> onFirst) : m_onFirst(std::move(onFirst))
{
    qApp->installEventFilter(this);
}

BoxCloser::~BoxCloser()
{
    qApp->removeEventFilter(this);
}

bool BoxCloser::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
    if (!box)
        return false;
    boxes.append({box->windowTitle(), box->text(), int(box->standardButtons())});
    // Settled now: more boxes may have been recorded by the time the queued call runs.
    const bool first = boxes.size() == 1;
    // Queued, so that it runs in the box's own event loop once it is open.
    QMetaObject::invokeMethod(
        this,
        [this, first, box = QPointer<QMessageBox>(box)] {
            if (first && m_onFirst)
                m_onFirst();
            // The box may have been deleted meanwhile, by m_onFirst for one.
            if (box)
                box->accept();
        },
        Qt::QueuedConnection);
    return false;
}
