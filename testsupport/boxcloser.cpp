/*
 * A repeating timer polls the active modal widget, and a property set on each box tells its first
 * sighting from its second.
 */
#include "boxcloser.h"

#include <QApplication>
#include <QMessageBox>
#include <QVariant>

BoxCloser::BoxCloser(std::function<void()> onFirst, int intervalMs)
    : m_onFirst(std::move(onFirst))
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(intervalMs);
}

void BoxCloser::tick()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    if (box->property("seen").toBool()) {
        box->accept();
        return;
    }
    box->setProperty("seen", true);
    boxes.append({box->windowTitle(), box->text(), int(box->standardButtons())});
    // The box is already appended, so a size of 1 means the first one.
    if (m_onFirst && boxes.size() == 1)
        m_onFirst();
}
