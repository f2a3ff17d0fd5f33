// The Linux layer implements the platform contract for Linux, and only for
// Linux: besides POSIX it calls what Linux alone has (statx, openat2,
// unshare of the table of files, /proc, prctl, the types fstatfs gives), and
// nothing of it is meant to build elsewhere.
//
// State shared by its files: what standard input and output are, the saved
// terminal mode, and the result files open at the moment (which a signal
// must delete). Only this folder includes it.
#pragma once

#include <csignal>
#include <sys/stat.h>
#include <termios.h>

#include "platform/platform.h"

namespace platform::linuxlayer {

struct ConsoleState {
    bool outputIsTerminal = false;
    bool renderUtf8 = false;      // a terminal whose locale is UTF-8
    bool localeUtf8 = false;      // the locale's character set (or none) is UTF-8
    bool inputIsTerminal = false;
    // Keys are read from the terminal only where no other program reads it:
    // not when standard output is a pipe (zwil DIR | less).
    bool terminalKeysWanted = false;
    bool terminalModeSaved = false;
    struct termios savedMode {};
    // Set and cleared by the main thread and the signal handlers: ZWIL has
    // put the terminal into key mode, and ZWIL reads keys from it now (only
    // while it is in the terminal's foreground process group).
    volatile sig_atomic_t keyModeSet = 0;
    volatile sig_atomic_t readingTerminalKeys = 0;
    // The progress line stands on the screen (or in the output buffer); a
    // signal's end erases it.
    volatile sig_atomic_t progressShown = 0;
};
extern ConsoleState console;

// Takes the terminal for key reading when ZWIL is in its foreground process
// group (at start and on SIGCONT); puts it back as it was (at every end and
// on Ctrl-Z). Both are async-signal-safe.
void takeTerminal();
void restoreTerminal();

// Console output is buffered (see console.cpp). flushConsole, the one path
// by which the main thread writes it, first writes what the result files
// hold in memory, so the console never shows a line that they do not hold;
// a failure of either ends the process through failUnhandled.
// flushConsoleFromSignal is the async-signal-safe form, which ignores errors
// and leaves the result files alone (a signal deletes them); it erases the
// progress line too.
void flushConsole();
void flushConsoleFromSignal();
// At a normal end: the progress line erased, then everything written.
void finishConsole();
// The result files' side: markConsoleForResults when they get bytes while
// they hold none in memory (what the console holds then does not depend on
// them); dropConsoleAfterMark after a failed write of a result file, so the
// console keeps only what it held before.
void markConsoleForResults();
void dropConsoleAfterMark();

constexpr int outputSlots = maxResultFiles;
struct OpenOutput {
    volatile sig_atomic_t fd = -1;  // -1 when the slot is free
    bool wholeDocument = false;     // deleted, never cut (markWholeDocument)
    char name[16] = {};
};
extern OpenOutput openOutputs[outputSlots];

// The result files' buffers (result_files.cpp). Writes what the result files
// hold in memory: flushOutputFiles before the console is written (a failure
// ends the process through failUnhandled), the quiet form before an
// unhandled error ends the process, so they stay as far as they were written.
void flushOutputFiles();
void flushOutputFilesQuietly();
// Closes and deletes every whole document still open: the process ends, or
// a write failed, before it was finished.
void deleteUnfinishedDocuments();

void writeAll(int fd, const char* data, std::size_t length, bool failOnError);

// A thread's table of descriptors of its own (files.cpp): whether the
// directories of the walk can be reached from one (/proc is there), and
// taking one on the calling thread.
bool ownFilesPossible();
void takeOwnFiles();

// The file system of an open descriptor (file_systems.cpp): whether it holds
// stored data, and whether it may show files of another file system (an
// overlay, FUSE, a network file system).
bool holdsStoredData(int fd);
bool onOverlay(int fd);
// The same for an open file, kept for its mount.
bool fileOnOverlay(int fd);

// The facts of an open file from its fstat (files.cpp).
void describeOpenFile(int fd, const struct stat& s, OpenFileFacts& facts);

// Opens an absolute path without following a symbolic link in any part of
// it (openat2 with RESOLVE_NO_SYMLINKS, or a walk by directory descriptors
// where the kernel refuses it); a link met gives ELOOP. O_NOFOLLOW and
// O_CLOEXEC are added to flags.
int openWithoutLinks(const char* path, int flags);

}  // namespace platform::linuxlayer
