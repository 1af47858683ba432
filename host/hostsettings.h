#ifndef HOSTSETTINGS_H
#define HOSTSETTINGS_H

#include "connectdialog.h"

#include <QPoint>
#include <QSize>
#include <QStringList>
#include <optional>

class HostWindow;

// What minihost's window remembers from one run to the next, in the
// desktop's configuration folder: the line and its settings, automatic
// reconnect, the window's size and place, the command history and the time
// stamps. The file is an outside input: one that is not a plain file, or
// is larger than any minihost writes, is left alone, unread and unwritten;
// each value read is checked, and one out of bounds is left out and said.
class HostSettings
{
public:
    static constexpr int MaximumHistory = 100;
    static constexpr int MaximumText = 4096;
    static constexpr qint64 MaximumFileSize = 1024 * 1024;

    explicit HostSettings(const QString &file = defaultFile());
    // $XDG_CONFIG_HOME/minihost/minihost.conf, ~/.config/ if it is not set.
    static QString defaultFile();
    QString file() const { return m_file; }

    // Reads the file, if there is one; returns what was wrong with it.
    QStringList load();
    // Writes the file anew; false, with *error saying why, when it cannot.
    bool save(QString *error);

    // The line of the last run that had one.
    std::optional<LineChoice> line;
    bool autoReconnect = false;
    std::optional<QPoint> position;
    std::optional<QSize> size;
    QStringList history;
    bool timeStamps = false;

    // Gives the window what was remembered, File > Connect offering the
    // line given on the command line over the one remembered (which is the
    // caller's to open); and takes back what it has at the end.
    void restore(HostWindow *window, const std::optional<LineChoice> &given = std::nullopt) const;
    void keep(const HostWindow &window);

private:
    QString m_file;
    // Set when the file was refused: it is not written over.
    bool m_refused = false;
};

#endif
