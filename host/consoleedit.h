#ifndef CONSOLEEDIT_H
#define CONSOLEEDIT_H

#include <QPlainTextEdit>

QT_BEGIN_NAMESPACE
class QTextBlock;
QT_END_NAMESPACE

// The console's text, with a margin beside it for each line's time of
// arrival, drawn as Qt's code editor example draws line numbers. The times
// are kept with the lines (their user state: milliseconds since midnight),
// not in the text, which the plug-ins read; they go when their lines go.
// Lines are stamped only while the margin shows, so that a flood costs no
// more with it off; a line that came meanwhile has no time.
class ConsoleEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ConsoleEdit(QWidget *parent = nullptr);

    bool showsTimeStamps() const { return m_shown; }
    void setTimeStampsShown(bool shown);
    // Stamps the lines from this one on that have text but no time yet:
    // their first character came now.
    void stampFrom(int blockNumber);
    // A line's time of arrival as the margin shows it, "14:03:07.125"; empty
    // for a line without one.
    static QString timeStamp(const QTextBlock &block);
    int marginWidth() const;
    QWidget *margin() const { return m_margin; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeMargin();
    void updateMargin(const QRect &rect, int dy);
    void paintMargin(const QRect &rect);

    QWidget *m_margin = nullptr;
    bool m_shown = false;
};

#endif
