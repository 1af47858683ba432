// PLACEHOLDER, to be replaced by minihost's table of options: the options of
// main.cpp, one row each, in the rows' form (name, value name or "" for a
// flag, help text). Not built; scripts/lib/minihost-options reads it.

struct OptionRow
{
    const char *name;
    const char *valueName;
    const char *help;
};

const OptionRow MinihostOptions[] = {
    {"help", "", "Print the options and exit."},
    {"version", "", "Print the version, and the Qt it was built against, and exit."},
    {"plugin", "file", "Load this plug-in library instead of those in the plug-in folder; may be given more than once."},
    {"plugin-dir", "dir", "Look for plug-ins in this folder too; may be given more than once."},
    {"list-plugins", "", "List the plug-in files found, from their metadata, and which are passed over and why, without loading any; then exit."},
    {"demo", "", "Run the plug-in through its paces and exit."},
    {"screenshot", "file", "With --demo, save a picture of the windows after a reading."},
    {"verbose", "", "With --demo, print the console at the end."},
    {"script", "file", "Run the adapter commands in file (- for standard input), one a line, and print the console; \"wait MS\" lets time pass. Needs no display and no plug-in."},
    {"port", "device", "Drive the bus adapter on this serial device (e.g. /dev/ttyUSB0, or the line simadapter prints) instead of the simulation in-process."},
    {"baud", "n", "The line's speed, 8N1; 115200 if not given."},
    {"adapter-profile", "file", "How to speak to the adapter on the line (JSON; see the README); simadapter's profile if not given."},
    {"reconnect", "n", "With --script, open a lost line again up to n times, a second apart, before giving up."},
    {"field", "X,Y,Z", "A fixed magnetic field in gauss, e.g. 0.46,0,-0.32; without it the field turns once a minute. Beyond the gain's range (1 gauss by default) an axis reads the chip's overflow code."},
    {"no-chip", "", "Take the chip off the adapter's bus, as if unplugged: nothing acknowledges, and the adapter reads the idle bus."},
};
