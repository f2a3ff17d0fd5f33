// State shared by the files of the POSIX layer: what standard input and
// output are, the saved terminal mode, and the result files open at the
// moment (which a signal must delete). Only this folder includes it.
#pragma once

#include <csignal>
#include <termios.h>

namespace platform::posix {

struct ConsoleState {
    bool outputIsTerminal = false;
    bool renderUtf8 = false;      // a terminal whose locale is UTF-8
    bool inputIsTerminal = false;
    bool terminalModeSaved = false;
    struct termios savedMode {};
};
extern ConsoleState console;

// Puts the terminal back as it was; async-signal-safe.
void restoreTerminal();

constexpr int outputSlots = 8;  // room for every result file ZWIL writes
struct OpenOutput {
    volatile sig_atomic_t fd;  // -1 when the slot is free
    char name[16];
};
extern OpenOutput openOutputs[outputSlots];  // fd -1 in every free slot

// Writes what the result files hold in memory; used before an unhandled
// error ends the process, so they stay as far as they were written.
void flushOutputFilesQuietly();

void writeAll(int fd, const char* data, std::size_t length, bool failOnError);

}  // namespace platform::posix
