// The help screen of a run without arguments.
#pragma once

extern const char creditLine[];

// Writes the help text with its pause and ends the process with exit code 0.
[[noreturn]] void showHelpScreen();
