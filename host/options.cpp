/*
 * Turns the command line into an Options, working from one table that gives the parser its options
 * and help and holds the rules on what may be combined. The order of calls matters:
 * takePluginOptions and showsNoWindow read the raw argv before a QApplication exists, the first
 * taking out what it recognises, and parseOptions then reads what is left. parseOptions checks the
 * table's rules first, then the formats special to a serial line, and only then copies the
 * remaining values, whose conversions rely on those checks. It returns an error as text, empty
 * when the arguments stand, and leaves printing and exit codes to its caller.
 */
#include "options.h"
#include "busadapter.h"
#include "quoting.h"
#include "script.h"
#include "simulationoptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <cstring>

namespace {

// One row an option; its help comes from the simulation's own definitions
// where it has none here. needs: the options it goes with, one of them at
// least; excludes: those it cannot go with. A number is taken from min to
// max. scripts/demo reads the names and values from this table.
struct Row
{
    // The long name without dashes. The needs and excludes of other rows and the lookups in
    // parseOptions spell it too, so a renamed option has to change there as well.
    const char *name;
    // Empty makes the option a plain switch: QCommandLineOption expects a value only when it has a
    // value name.
    const char *value;
    // Null, not empty, sends option() to the simulation's definitions; the value name in such a
    // row is then not what the parser gets.
    const char *help;
    // Empty when there is none, not null: its first character is read without a null check.
    const char *shortName = "";
    const char *needs = "";
    const char *excludes = "";
    // Runs without showing a window, so needs no display.
    bool windowless = false;
    // Checked only where max is greater than min, so a row that leaves both at 0 takes its value
    // as text. --reconnect does so because it also accepts a word; readLineOptions checks its
    // range.
    int min = 0;
    int max = 0;
};

// The order counts: it is the order of the help text, and of the rules when several are broken at
// once. An exclusion written in one of the two rows is enough, since breaches() visits the row of
// each option that is set: --script with --demo is refused by demo's row alone.
const Row Rows[] = {
    {"help", "", "Print the options and exit.",
     "h", "", "", true},
    {"version", "", "Print the version, and the Qt it was built against, and exit.",
     "v", "", "", true},
    {"plugin", "file", "Load this plug-in library instead of those in the plug-in folder; may be given more than once."},
    {"plugin-dir", "dir", "Look for plug-ins in this folder too; may be given more than once."},
    {"list-plugins", "", "List the plug-in files found, from their metadata, and which are passed over and why, without loading any; then exit.",
     "", "", "demo script field no-chip port", true},
    {"demo", "", "Run the plug-in through its paces and exit.",
     "", "", "script", true},
    {"screenshot", "file", "With --demo, save a picture of the windows after a reading.",
     "", "demo"},
    {"verbose", "", "With --demo, print the console at the end.",
     "", "demo"},
    {"pause", "ms", "With --demo, the pause between presses, in milliseconds (simulated in-process, real on a line); a second, then five, if not given.",
     "", "demo", "", false, 0, 600000},
    {"script", "file", "Run the adapter commands in file (- for standard input), one a line, and print the console; \"wait MS\" lets time pass. Needs no display and no plug-in.",
     "", "", "", true},
    {"scrollback", "lines", "How many lines the window's console keeps, at least 100; 10000 if not given.",
     "", "", "script list-plugins", false, 100, 10000000},
    {"port", "device", "Drive the bus adapter on this serial device (e.g. /dev/ttyUSB0, a link in /dev/serial/by-id, or the line simadapter prints) instead of the simulation in-process.",
     "", "", "field no-chip"},
    {"simulation", "", "Open the simulation in-process, not the line the window remembers from its last run.",
     "", "", "port"},
    {"baud", "n", "The line's speed in baud; 115200 if not given.",
     "", "port", "", false, 1, 4000000},
    {"line", "frame", "The line's data bits, parity (N, E, O, S or M) and stop bits, e.g. 7E1; 8N1 if not given.",
     "", "port"},
    {"flow", "control", "The line's flow control: none, hardware (RTS/CTS) or software (XON/XOFF); none if not given.",
     "", "port"},
    {"adapter-profile", "file", "How to speak to the adapter on the line (JSON; see docs/line.md); simadapter's profile if not given.",
     "", "port"},
    {"reconnect", "n|auto", "On a line, open a lost line again once the device is back: auto as often as it goes (in the window too, File > Reconnect automatically), or with --script up to n times, each waiting up to 10 s for the device.",
     "", "port"},
    {"log", "file", "Append every command sent and everything the adapter sent, as the console shows it, to file, each line time-stamped.",
     "", "", "list-plugins"},
    {"record", "file", "Record the session with the adapter both ways, with the time of every piece, to file (written anew), for simadapter --replay; the simulation's as simadapter would send it.",
     "", "", "list-plugins"},
    {"field", "X,Y,Z", nullptr},
    {"no-chip", "", nullptr},
};

// Skipping empty parts makes "" an empty list. Otherwise it would hold one empty name, which is
// never set, and each option without needs would be refused.
QStringList words(const char *list)
{
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// For the error messages: "demo" and "script" become "--demo and --script".
QString dashed(const QStringList &names)
{
    QStringList options;
    for (const QString &name : names)
        options << QStringLiteral("--") + name;
    return options.join(QStringLiteral(" and "));
}

// The short name goes first, so that the help shows -h before --help.
QCommandLineOption option(const Row &row)
{
    if (!row.help) {
        for (const QCommandLineOption &simulation : simulationOptions()) {
            if (simulation.names().contains(QLatin1String(row.name)))
                return simulation;
        }
    }
    QStringList names{QLatin1String(row.name)};
    if (*row.shortName)
        names.prepend(QLatin1String(row.shortName));
    return QCommandLineOption(names, QLatin1String(row.help), QLatin1String(row.value));
}

// The table's rules, in its order; the first broken says what is wrong.
QString breaches(const QCommandLineParser &parser)
{
    for (const Row &row : Rows) {
        const QString name = QLatin1String(row.name);
        if (!parser.isSet(name))
            continue;
        for (const QString &other : words(row.excludes)) {
            if (parser.isSet(other))
                return QStringLiteral("--%1 and --%2 cannot go together.").arg(name, other);
        }
        const QStringList needs = words(row.needs);
        // One needed name that is not set is enough to refuse, and the message gives the whole
        // list: --baud 9600 alone yields "--baud goes with --port."
        for (const QString &needed : needs) {
            if (!parser.isSet(needed))
                return QStringLiteral("--%1 goes with %2.").arg(name, dashed(needs));
        }
        // Both ends are allowed: --pause 600000 passes and 600001 does not. Text that is no whole
        // number fails through the flag, since toInt() gives 0 for it, which --pause would accept.
        if (row.max > row.min) {
            bool number = false;
            const int value = parser.value(name).toInt(&number);
            if (!number || value < row.min || value > row.max)
                return QStringLiteral("--%1 wants a whole number from %2 to %3, not %4")
                    .arg(name)
                    .arg(row.min)
                    .arg(row.max)
                    .arg(Quoting::quoted(parser.value(name)));
        }
    }
    return QString();
}

} // namespace

// Works on the raw arguments because the platform has to be chosen before QApplication is made,
// and so before the parser runs. --script=file counts as --script does, but a longer word such as
// --scripted does not.
bool showsNoWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        for (const Row &row : Rows) {
            if (!row.windowless)
                continue;
            // The test for an empty short name matters: without it a lone "-", as used for
            // standard input, would match a row that has none.
            const QByteArray option = QByteArray("--") + row.name;
            if (argument == option || argument.startsWith(option + '=')
                || (*row.shortName && argument == QByteArray("-") + row.shortName))
                return true;
        }
    }
    return false;
}

// Has to run before QApplication is made, which takes -plugin, with one dash or two, as an option
// of its own. The arguments kept are moved down in place: "minihost --plugin a.so --demo" goes
// from argc 4 to 2, with --demo in argv[1]. *missingFile is only ever set to true, so the caller
// starts it at false.
QStringList takePluginOptions(int &argc, char *argv[], bool *missingFile)
{
    QStringList files;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (!std::strcmp(argument, "--plugin") || !std::strcmp(argument, "-plugin")) {
            // Steps over the file name too, so that it is not kept as an argument of its own.
            if (++i == argc)
                *missingFile = true;
            else
                files << QString::fromLocal8Bit(argv[i]);
        } else if (!std::strncmp(argument, "--plugin=", 9)) {
            // 9 is the length of "--plugin=". --plugin-dir differs in the ninth character and
            // stays for the parser.
            files << QString::fromLocal8Bit(argument + 9);
        } else {
            // kept never passes i, so no argument is overwritten before it has been read.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // argv stays null-terminated at its new length, as C and C++ programs expect of it.
    argv[argc] = nullptr;
    return files;
}

namespace {

// The line's frame and flow control, and how often a script opens a lost
// line again; what is wrong with them, if anything.
QString readLineOptions(const QCommandLineParser &parser, Options *options)
{
    // The frame and the flow control go into the same options->line, each only when given;
    // otherwise it keeps what it held.
    if (parser.isSet(QStringLiteral("line")) && !LineSettings::parseFrame(parser.value(QStringLiteral("line")), &options->line))
        return QStringLiteral("--line wants data bits (5 to 8), parity (N, E, O, S or M) and stop bits (1 or 2), "
                              "such as 8N1, not \"%1\"")
            .arg(parser.value(QStringLiteral("line")));
    if (parser.isSet(QStringLiteral("flow")) && !LineSettings::parseFlow(parser.value(QStringLiteral("flow")), &options->line))
        return QStringLiteral("--flow wants none, hardware or software, not \"%1\"")
            .arg(parser.value(QStringLiteral("flow")));
    if (parser.isSet(QStringLiteral("reconnect"))) {
        const QString tries = parser.value(QStringLiteral("reconnect"));
        const bool automatic = tries == QLatin1String("auto");
        bool isNumber = false;
        // Stored before it is checked, so after an error *options is not to be used. The word auto
        // skips the range check: "3" is taken with --script, "1001" and "3x" are refused.
        options->reconnect = automatic ? AutoReconnect : tries.toInt(&isNumber);
        if (!automatic && (!isNumber || options->reconnect < 0 || options->reconnect > 1000))
            return QStringLiteral("--reconnect wants auto or a whole number of tries from 0 to 1000, not \"%1\"")
                .arg(tries);
        if (!automatic && !parser.isSet(QStringLiteral("script")))
            return QStringLiteral("--reconnect with a number of tries goes with --script; the window takes --reconnect auto.");
    }
    return QString();
}

} // namespace

// Leaves options->plugins alone: takePluginOptions has already removed those arguments, and the
// plugin row is here for the help.
QString parseOptions(const QStringList &arguments, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A minimal Tollvane host with a simulated bus adapter and HMC5843, or a bus\n"
                       "adapter on a serial line (--port). It loads the Tollvane plug-ins in its\n"
                       "plug-in folder, %1 from where it is.\n\n"
                       "The simulated adapter's console (the window's command line, --script):\n%2")
            .arg(QDir::toNativeSeparators(QStringLiteral(MINIHOST_PLUGIN_DIR)), BusAdapter::helpText()));
    for (const Row &row : Rows)
        parser.addOption(option(row));

    // parse() rather than process(), which would print the error and end the program itself; this
    // way the caller chooses the exit code.
    if (!parser.parse(arguments))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    // Before any number is converted: the conversions below do not check again.
    const QString breach = breaches(parser);
    if (!breach.isEmpty())
        return breach;

    const QString lineError = readLineOptions(parser, options);
    if (!lineError.isEmpty())
        return lineError;
    // An option not given keeps the value that Options started with. The result of toInt() needs
    // no check only because its row has a min and max, so a new number read here needs them too.
    const auto number = [&parser](const char *name, int absent) {
        return parser.isSet(QLatin1String(name)) ? parser.value(QLatin1String(name)).toInt() : absent;
    };
    options->baud = number("baud", options->baud);
    options->pauseMs = number("pause", options->pauseMs);
    options->scrollback = number("scrollback", options->scrollback);
    // Set only when given, as the caller tells no field from a field. The texts below are simply
    // empty when their option is absent.
    if (parser.isSet(QStringLiteral("field")))
        options->field = parser.value(QStringLiteral("field"));
    options->pluginDirs = parser.values(QStringLiteral("plugin-dir"));
    options->listPlugins = parser.isSet(QStringLiteral("list-plugins"));
    options->demo = parser.isSet(QStringLiteral("demo"));
    options->verbose = parser.isSet(QStringLiteral("verbose"));
    options->noChip = parser.isSet(QStringLiteral("no-chip"));
    options->screenshot = parser.value(QStringLiteral("screenshot"));
    options->script = parser.value(QStringLiteral("script"));
    options->port = parser.value(QStringLiteral("port"));
    options->simulation = parser.isSet(QStringLiteral("simulation"));
    options->profile = parser.value(QStringLiteral("adapter-profile"));
    options->log = parser.value(QStringLiteral("log"));
    options->record = parser.value(QStringLiteral("record"));
    // Comes last, so --help beside a broken rule gives the error and not the help. With both
    // options, --help wins. A non-empty answer is printed by the caller in place of any other
    // work.
    if (parser.isSet(QStringLiteral("help")))
        options->answer = parser.helpText();
    else if (parser.isSet(QStringLiteral("version")))
        options->answer = QStringLiteral("minihost %1 (Qt %2)\n")
                              .arg(QLatin1String(MINIHOST_VERSION), QLatin1String(QT_VERSION_STR));
    return QString();
}
