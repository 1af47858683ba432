#ifndef OPTIONS_H
#define OPTIONS_H

#include "linesettings.h"

#include <QString>
#include <QStringList>
#include <optional>

// What minihost's command line asks for.
struct Options
{
    QStringList plugins;
    QStringList pluginDirs;
    bool listPlugins = false;
    bool demo = false;
    bool verbose = false;
    int pauseMs = -1;
    bool noChip = false;
    std::optional<QString> field;
    QString screenshot;
    QString script;
    int scrollback = 10000;
    // A real adapter, or simadapter, on a serial line instead of the
    // simulation in-process.
    QString port;
    // The simulation, not the line remembered.
    bool simulation = false;
    qint32 baud = 115200;
    LineSettings line;
    QString profile;
    // Tries to open a lost line again, or AutoReconnect.
    int reconnect = 0;
    QString log;
    QString record;
    // What --help or --version prints instead of running anything.
    QString answer;

    bool showsWindow() const { return !listPlugins && !demo && script.isEmpty(); }
};

// Qt chooses its platform when the application object is made, so the runs
// that show no window, and need no display, are told apart before that.
bool showsNoWindow(int argc, char *argv[]);

// QGuiApplication takes -plugin and --plugin for input plug-ins of its own,
// so ours come out of the arguments before it sees them; *missingFile when
// the last has no file after it.
QStringList takePluginOptions(int &argc, char *argv[], bool *missingFile);

// Fills *options from the arguments that Qt and takePluginOptions() left;
// returns what is wrong with them, if anything.
QString parseOptions(const QStringList &arguments, Options *options);

#endif
