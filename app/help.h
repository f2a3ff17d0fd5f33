// The help screen of a run without arguments, and the version line.
#pragma once

extern const char creditLine[];

// Writes the help text with its pause and ends the process with exit code 0.
[[noreturn]] void showHelpScreen();

// One line, "ZWIL" and the version the build was made as, ended by LF
// alone (the flag is a Linux one); exit code 0.
[[noreturn]] void showVersion();
