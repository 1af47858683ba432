#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QLineEdit>
#include <QStringList>

// The line under the console for typing adapter commands, with a history
// for as long as minihost runs: Up and Down go through the commands entered,
// as in a shell. entered() hands on a command; the line is cleared only
// when the command was taken.
class CommandLine : public QLineEdit
{
    Q_OBJECT

public:
    explicit CommandLine(QWidget *parent = nullptr);

    // Whoever carries out entered() says here whether it was taken.
    void setTaken(bool taken) { m_taken = taken; }
    QStringList history() const { return m_history; }

signals:
    void entered(const QString &command);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void enter();

    QStringList m_history;
    // Where Up and Down are in the history; its size for the line being typed.
    int m_at = 0;
    QString m_typed;
    bool m_taken = false;
};

#endif
