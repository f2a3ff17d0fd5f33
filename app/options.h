// The command line's options: /l and /l:<x>, in any letter case.
#pragma once

#include <cstdint>

#include "text/text.h"

// The number behind "/l:": blanks and tabs skipped, one optional "+", a base
// mark ("$" hex, "%" binary, "&" octal), then digits to the end. 0 for
// anything else and for a value above 4294967295.
uint32_t readOptionNumber(const Text& rest);

bool isMixedLengthsOption(const Text& argument);  // exactly "/l"
bool isPrefixOption(const Text& argument);        // begins with "/l:"
// Windows: every argument that does not begin with "/l" (so "/lxyz" is
// neither option nor directory). Where absolute paths begin with "/"
// (strictOptions), only the options themselves are not directories: "/lib"
// is a directory.
bool isDirectoryArgument(const Text& argument, bool strictOptions);

// The flags a user of the platform expects. With dashFlags (Linux): "-h" and
// "--help", "--version", and every other argument that begins with "-" is an
// unknown flag (a directory of that name is "./-x"). Otherwise (Windows):
// "/?" asks for help, and "-x" is a directory.
enum class CommandLineFlag { None, Help, Version, Unknown };
CommandLineFlag commandLineFlag(const Text& argument, bool dashFlags);
