// The command line's options: /l, /l:<x>, /m:<Größe> and /x:<Muster>, in
// any letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

// The number behind "/l:": blanks and tabs skipped, one optional "+", a base
// mark ("$" hex, "%" binary, "&" octal), then digits to the end. 0 for
// anything else and for a value above 4294967295.
uint32_t readOptionNumber(const Text& rest);

// The size behind "/m:": decimal digits, then at most one of the suffixes
// k, M and G (either case), which multiply by 1024, 1024² and 1024³. False
// for anything else (blanks, signs, an empty value) and for a size beyond
// 63 bits.
bool readSizeValue(std::string_view rest, int64_t& size);

bool isMixedLengthsOption(const Text& argument);  // exactly "/l"
bool isPrefixOption(const Text& argument);        // begins with "/l:"
bool isMinimumSizeOption(const Text& argument);   // begins with "/m:"
bool isLeftOutNameOption(const Text& argument);   // begins with "/x:"
// "/o:<Verzeichnis>" in any letter case, and with dashFlags (Linux) also
// "--keep=<Verzeichnis>", exactly so: true, and the directory as written
// (empty: the current directory).
bool isProtectOption(std::string_view argument, bool dashFlags, std::string& directory);
// Windows: every argument that does not begin with "/l", "/m:", "/o:" or
// "/x:" (so
// "/lxyz" is neither option nor directory). Where absolute paths begin with
// "/" (strictOptions), only the options themselves are not directories:
// "/lib" and "/mnt" are directories, "--keep=DIR" is none.
bool isDirectoryArgument(const Text& argument, bool strictOptions);

// The flags a user of the platform expects. With dashFlags (Linux): "-h" and
// "--help", "--version", and every other argument that begins with "-" is an
// unknown flag (a directory of that name is "./-x"). Otherwise (Windows):
// "/?" asks for help, and "-x" is a directory.
enum class CommandLineFlag { None, Help, Version, Unknown };
CommandLineFlag commandLineFlag(const Text& argument, bool dashFlags);
