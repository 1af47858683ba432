#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QLineEdit>
#include <QStringList>

// The line under the console for typing adapter commands, with a history: Up and Down go through the commands entered,
// as in a shell. entered() hands a command on and leaves it in the line,
// for whoever takes it to clear.
class CommandLine : public QLineEdit
{
    Q_OBJECT

public:
    explicit CommandLine(QWidget *parent = nullptr);

    QStringList history() const { return m_history; }
    // The commands of an earlier run, oldest first.
    void setHistory(const QStringList &history);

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
};

#endif
