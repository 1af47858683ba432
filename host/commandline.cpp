/*
 * Enter records the line and passes it on, while Up and Down step through the recorded commands
 * and replace the line's text.
 */
#include "commandline.h"

#include <QKeyEvent>

CommandLine::CommandLine(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::returnPressed, this, &CommandLine::enter);
}

void CommandLine::enter()
{
    const QString command = text();
    // With no history the index is -1, for which value() gives an empty string, so a first command
    // is recorded; only an immediate repeat is skipped.
    if (!command.isEmpty() && m_history.value(m_history.size() - 1) != command)
        m_history.append(command);
    m_at = m_history.size();
    m_typed.clear();
    emit entered(command);
}

void CommandLine::setHistory(const QStringList &history)
{
    m_history = history;
    m_at = int(m_history.size());
    m_typed.clear();
}

void CommandLine::keyPressEvent(QKeyEvent *event)
{
    const bool up = event->key() == Qt::Key_Up;
    if ((!up && event->key() != Qt::Key_Down) || event->modifiers() != Qt::NoModifier) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // With three commands the position stays within 0 to 3, so Down at 3 changes nothing.
    const int at = qBound(0, m_at + (up ? -1 : 1), int(m_history.size()));
    if (at == m_at)
        return;
    // What was being typed comes back below the newest command.
    if (m_at == m_history.size())
        m_typed = text();
    m_at = at;
    setText(m_at == m_history.size() ? m_typed : m_history.at(m_at));
}
