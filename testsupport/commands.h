#ifndef COMMANDS_H
#define COMMANDS_H

// The plug-in's two commands as it sends them, spelled once for every test
// that needs them.
inline constexpr char readCommand[] = "[0x3C 0x02 0x00][0x3D rrrrrr 0x3D]";
inline constexpr char testCommand[] = "[0x3C 0x00][0x3D rrrrrrrrrrrrr]";

#endif
