// The help screen of a run without arguments, the Linux help, and the
// version line.
#pragma once

extern const char creditLine[];

// Writes the help text with its pause and ends the process with exit code 0.
[[noreturn]] void showHelpScreen();

// The help of -h and --help where flags begin with "-" (Linux): the call
// with Linux paths, the keys, the result files and scripts this platform
// writes, the memory needed and the exit codes; no pause, exit code 0.
[[noreturn]] void showLinuxHelp();

// One line, "ZWIL" and the version the build was made as, ended by LF
// alone (the flag is a Linux one); exit code 0.
[[noreturn]] void showVersion();
