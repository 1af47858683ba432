#ifndef CONSOLEVIEW_H
#define CONSOLEVIEW_H

#include <QTextCursor>
#include <QTimer>
#include <QWidget>
#include <functional>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QPlainTextEdit;
QT_END_NAMESPACE
class ConsoleEdit;

// The adapter's console: the text the plug-ins read their replies from, and
// a find bar under it. Text goes into the document at once and in order,
// since a plug-in marks where its reply begins; laying it out, scrolling and
// painting wait for the screen's next frame, so that a flood costs what the
// screen shows, not what comes. Old lines go from the front, whole, once the
// console holds more lines or characters than it keeps. The view stays
// where the user scrolled, or follows the end when it was there.
class ConsoleView : public QWidget
{
    Q_OBJECT

public:
    // A line is at most a few thousand characters, so the character bound
    // is what holds memory when lines are long.
    static constexpr int DefaultCharacters = 2000000;

    explicit ConsoleView(int maximumLines, int maximumCharacters = DefaultCharacters, QWidget *parent = nullptr);

    // The text the plug-ins are lent.
    QPlainTextEdit *edit() const;
    // Room for 80 columns and 24 lines, which a small screen may not give.
    QSize sizeHint() const override;
    int maximumLines() const { return m_maximumLines; }
    int maximumCharacters() const { return m_maximumCharacters; }

    // The adapter's text as it came, continuing the last line: the console
    // shows no line break the adapter did not send.
    void append(const QString &text);
    // Runs a plug-in's call, which may move the console's cursor and
    // select, and leaves the view and the user's cursor as they were.
    void keepViewAround(const std::function<void()> &call);

    // The line the view starts at, and whether it follows the end.
    int topLine() const;
    bool followsEnd() const { return m_following; }
    bool findBarOpen() const { return !m_findBar->isHidden(); }

    // Each line's time of arrival in a margin beside the text (View > Time
    // stamps), for the lines that come while it shows.
    bool showsTimeStamps() const;
    void setTimeStampsShown(bool shown);

public slots:
    // Removes all the text, as old lines go: a plug-in's mark goes to the
    // start, before what comes next.
    void clear();
    void copy();
    void selectAll();
    // Opens the find bar, on the selection if there is one.
    void find();
    // The next or the previous place of the find bar's text, going round
    // at the end; false when there is none.
    bool findNext();
    bool findPrevious();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool findFrom(bool backward);
    void trim();
    void scheduleRedraw();
    void redraw();
    void rememberView();
    void showView();

    ConsoleEdit *m_edit = nullptr;
    QSize m_room;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findText = nullptr;
    QLabel *m_findState = nullptr;
    int m_maximumLines;
    int m_maximumCharacters;
    // The start of the first line shown while the user is scrolled back; it
    // moves with the text when old lines go.
    QTextCursor m_top;
    bool m_following = true;
    // Set while the console itself moves the view, which is not the user's.
    bool m_placing = false;
    QTimer m_redraw;
    int m_frameMs = 16;
};

#endif
