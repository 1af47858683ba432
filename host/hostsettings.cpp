/*
 * Carries the line choice, view flags, window geometry and command history between an INI file and
 * the host window. load() fills the members from the file and restore() applies them to a window;
 * keep() takes them back from the window and save() writes them out, so keep() has to come before
 * save(). Values pass one by one through Reader, which turns a bad one into a message and lets the
 * rest load. A file that load() refuses sets m_refused, and save() then leaves it untouched.
 */
#include "hostsettings.h"
#include "commandline.h"
#include "consoleview.h"
#include "hostwindow.h"
#include "quoting.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Reads one value after another, saying of each that cannot be taken what
// was wanted.
class Reader
{
public:
    Reader(QSettings &settings, QStringList *problems) : m_settings(settings), m_problems(problems) {}

    bool has(const QString &key) const { return m_settings.contains(key); }

    // Printable text of at most MaximumText characters; empty only if allowed.
    std::optional<QString> text(const QString &key, bool emptyTaken = false)
    {
        const QString value = m_settings.value(key).toString();
        // The length is tested first, and the loop can only turn the result false, so one
        // unprintable character anywhere refuses the whole value.
        bool printable = value.size() <= HostSettings::MaximumText && (emptyTaken || !value.isEmpty());
        for (const QChar c : value)
            printable = printable && c.isPrint();
        if (printable)
            return value;
        refuse(key, QStringLiteral("printable text of 1 to %1 characters").arg(HostSettings::MaximumText));
        return std::nullopt;
    }

    std::optional<int> number(const QString &key, int min, int max)
    {
        bool isNumber = false;
        // Text that is no decimal number, or one too large for an int, clears isNumber and is
        // refused like a number out of range.
        const int value = m_settings.value(key).toString().toInt(&isNumber);
        if (isNumber && value >= min && value <= max)
            return value;
        refuse(key, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
        return std::nullopt;
    }

    std::optional<bool> flag(const QString &key)
    {
        // Only these two lower-case words, which QSettings writes for a bool, are taken; "True" or
        // "1" is refused.
        const QString value = m_settings.value(key).toString();
        if (value == QLatin1String("true") || value == QLatin1String("false"))
            return value == QLatin1String("true");
        refuse(key, QStringLiteral("true or false"));
        return std::nullopt;
    }

    void refuse(const QString &key, const QString &wanted)
    {
        // The file may hold anything, so at most 40 characters of the value go into the message.
        QString value = m_settings.value(key).toString();
        if (value.size() > 40)
            value = value.left(40) + QStringLiteral("...");
        m_problems->append(QStringLiteral("%1: %2 left out: it wants %3, not %4")
                               .arg(m_settings.fileName(), key, wanted, Quoting::quoted(value)));
    }

private:
    QSettings &m_settings;
    QStringList *m_problems;
};

// The line remembered, if its port is; a frame or flow control that cannot
// be taken leaves the line's default.
std::optional<LineChoice> readLine(Reader &reader)
{
    // An absent key is passed over silently, while one with a bad value is reported. Without a
    // usable port the other line keys are not even looked at.
    if (!reader.has(QStringLiteral("line/port")))
        return std::nullopt;
    const std::optional<QString> port = reader.text(QStringLiteral("line/port"));
    if (!port)
        return std::nullopt;
    LineChoice line;
    line.port = *port;
    // A rate outside the range, such as 0, is reported and the default of LineChoice stays.
    if (reader.has(QStringLiteral("line/baud")))
        line.baud = reader.number(QStringLiteral("line/baud"), 1, 4000000).value_or(line.baud);
    // Gives at most one message a key: when text() returns nothing it has already reported the
    // value, so only a failed parse is refused here.
    const auto parsed = [&reader, &line](const QString &key, bool (*parse)(const QString &, LineSettings *),
                                         const char *wanted) {
        if (!reader.has(key))
            return;
        const std::optional<QString> text = reader.text(key);
        if (text && !parse(*text, &line.settings))
            reader.refuse(key, QLatin1String(wanted));
    };
    parsed(QStringLiteral("line/frame"), LineSettings::parseFrame, "data bits, parity and stop bits, such as 8N1");
    parsed(QStringLiteral("line/flow"), LineSettings::parseFlow, "none, hardware or software");
    // An empty profile is taken because save() writes the key even when no profile file is set.
    if (reader.has(QStringLiteral("line/profile")))
        line.profileFile = reader.text(QStringLiteral("line/profile"), true).value_or(QString());
    return line;
}

// The commands, oldest first, as QSettings writes an array.
QStringList readHistory(Reader &reader)
{
    QStringList history;
    const QString sizeKey = QStringLiteral("history/size");
    if (!reader.has(sizeKey))
        return history;
    // A size above MaximumHistory is refused as a whole and counts as 0, so no command is read.
    // That also bounds the loop, whatever the file says.
    const int size = reader.number(sizeKey, 0, HostSettings::MaximumHistory).value_or(0);
    // QSettings numbers array entries from 1. An entry that is refused is skipped, and the others
    // keep their order.
    for (int i = 1; i <= size; ++i) {
        if (const std::optional<QString> command = reader.text(QStringLiteral("history/%1/command").arg(i)))
            history << *command;
    }
    return history;
}

} // namespace

HostSettings::HostSettings(const QString &file) : m_file(file) {}

QString HostSettings::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/minihost/minihost.conf");
}

QStringList HostSettings::load()
{
    const QFileInfo info(m_file);
    // No file yet is no problem: the members keep their values and m_refused stays false, so
    // save() may create it.
    if (!info.exists())
        return {};
    if (!info.isFile() || info.size() > MaximumFileSize) {
        m_refused = true;
        return {QStringLiteral("%1 is not a settings file (a plain file of at most %2 bytes); it is left as it "
                               "is, and this run remembers nothing")
                    .arg(m_file)
                    .arg(MaximumFileSize)};
    }
    QSettings settings(m_file, QSettings::IniFormat);
    // The status has to be looked at before reading: after a failed parse, the next save() would
    // replace the user's file with defaults.
    if (settings.status() != QSettings::NoError) {
        m_refused = true;
        return {QStringLiteral("%1 cannot be read; it is left as it is, and this run remembers nothing").arg(m_file)};
    }
    QStringList problems;
    Reader reader(settings, &problems);
    line = readLine(reader);
    // An absent key and a refused one both give the default, but only the refused one adds a
    // message.
    const auto flag = [&reader](const char *key, bool absent) {
        return reader.has(QLatin1String(key)) ? reader.flag(QLatin1String(key)).value_or(absent) : absent;
    };
    autoReconnect = flag("line/reconnect", false);
    timeStamps = flag("view/timeStamps", false);
    const auto number = [&reader](const char *key, int min, int max) {
        return reader.has(QLatin1String(key)) ? reader.number(QLatin1String(key), min, max) : std::nullopt;
    };
    // Negative coordinates are valid, as a screen may lie left of or above the primary one.
    const std::optional<int> x = number("window/x", -100000, 100000);
    const std::optional<int> y = number("window/y", -100000, 100000);
    // Half a pair is of no use: with x good and y refused, position stays as it was. Width and
    // height go the same way.
    if (x && y)
        position = QPoint(*x, *y);
    const std::optional<int> width = number("window/width", 1, 100000);
    const std::optional<int> height = number("window/height", 1, 100000);
    if (width && height)
        size = QSize(*width, *height);
    history = readHistory(reader);
    return problems;
}

// error must not be null, since a failed write stores its message there. A refused file counts as
// success, load() having reported it already.
bool HostSettings::save(QString *error)
{
    if (m_refused)
        return true;
    QSettings settings(m_file, QSettings::IniFormat);
    // Without this, keys not written below would survive from the last save, such as an old window
    // place or the tail of a longer history.
    settings.clear();
    if (line) {
        settings.setValue(QStringLiteral("line/port"), line->port);
        settings.setValue(QStringLiteral("line/baud"), line->baud);
        settings.setValue(QStringLiteral("line/frame"), line->settings.frame());
        settings.setValue(QStringLiteral("line/flow"), LineSettings::flowName(line->settings.flow));
        settings.setValue(QStringLiteral("line/profile"), line->profileFile);
    }
    settings.setValue(QStringLiteral("line/reconnect"), autoReconnect);
    settings.setValue(QStringLiteral("view/timeStamps"), timeStamps);
    if (position) {
        settings.setValue(QStringLiteral("window/x"), position->x());
        settings.setValue(QStringLiteral("window/y"), position->y());
    }
    if (size) {
        settings.setValue(QStringLiteral("window/width"), size->width());
        settings.setValue(QStringLiteral("window/height"), size->height());
    }
    // The size is written even when it is 0. Index 0 here becomes history/1/command, the first key
    // readHistory() asks for.
    settings.beginWriteArray(QStringLiteral("history"), int(history.size()));
    for (int i = 0; i < history.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("command"), history.at(i));
    }
    settings.endArray();
    // setValue() changes only memory; the write happens here, so the status means nothing for it
    // until afterwards.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    *error = QStringLiteral("cannot write the settings to %1").arg(m_file);
    return false;
}

// The size and place are fitted to the screen's available area, which may
// have shrunk or gone since.
void HostSettings::restore(HostWindow *window, const std::optional<LineChoice> &given) const
{
    // A line given by the caller wins over the remembered one; with neither, the window keeps its
    // own.
    if (given || line)
        window->setLineChoice(given ? *given : *line);
    window->setAutoReconnect(autoReconnect);
    window->timeStampsAction()->setChecked(timeStamps);
    if (auto *commandLine = qobject_cast<CommandLine *>(window->commandLine()))
        commandLine->setHistory(history);
    // screenAt() returns null for a point on no screen, for instance when the second screen is
    // unplugged; the primary one then stands in.
    QScreen *screen = position ? QGuiApplication::screenAt(*position) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The place is the window's inside, without the frame, which the
    // window manager puts around it where it was.
    const QRect available = screen->availableGeometry();
    // Bounding the size first keeps the upper limits below from falling under the lower ones, as
    // qBound() needs.
    const QSize shown = size.value_or(window->size()).boundedTo(available.size());
    if (!position) {
        window->resize(shown);
        return;
    }
    // QRect's right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a window 800
    // wide remembered at x = 1500 moves to 1120, where it just fits.
    window->setGeometry(qBound(available.left(), position->x(), available.right() + 1 - shown.width()),
                        qBound(available.top(), position->y(), available.bottom() + 1 - shown.height()),
                        shown.width(), shown.height());
}

void HostSettings::keep(const HostWindow &window)
{
    // While the window has no port chosen, the line remembered earlier is kept rather than
    // overwritten with an empty one.
    if (!window.lineChoice().port.isEmpty())
        line = window.lineChoice();
    autoReconnect = window.autoReconnectAction()->isChecked();
    timeStamps = window.timeStampsAction()->isChecked();
    position = window.geometry().topLeft();
    size = window.geometry().size();
    QStringList kept;
    if (const auto *commandLine = qobject_cast<const CommandLine *>(window.commandLine())) {
        for (const QString &command : commandLine->history()) {
            // A longer command would be refused by text() at the next load, so it is not stored.
            if (command.size() <= MaximumText)
                kept << command;
        }
    }
    // The newest commands are at the end: with three more than MaximumHistory, mid(3) drops the
    // three oldest. With fewer, qMax() makes the start 0 and all stay.
    history = kept.mid(qMax(0, int(kept.size()) - MaximumHistory));
}
