// What the three parts of the Windows platform layer share among themselves,
// and nothing the core may see: the reading of the A functions' variable
// length answers, the raw writer that the unhandled-error report uses, the
// console restore that every end of the process calls, and the result-file
// registry that the console control handler and the error path walk. Every
// function here is safe to call before startUp has run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace platform {
namespace win32 {

// Calls one of the A functions that fill a buffer and return the length they
// need when it is too small; the result is empty when the call fails.
template <typename Fill>
std::string filledString(Fill fill) {
    std::string buffer(MAX_PATH + 1, '\0');
    for (;;) {
        DWORD n = fill(&buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.assign(n, '\0');
    }
}

// Writes all bytes to a handle; false on the first failed write.
bool writeAll(HANDLE handle, const char* bytes, std::size_t length);

// console.cpp
void setUpConsole();
void restoreConsole();  // original colour and code page, if they were changed
HANDLE standardOutput();
// The console output is buffered. flushConsole writes what is buffered (a
// failure ends the process through failUnhandled); flushConsoleQuietly
// ignores failures and, called from another thread, gives up rather than
// wait for the main thread's write.
void flushConsole();
void flushConsoleQuietly(bool otherThread);
// The result files' side of the console: markConsoleForResults when they get
// bytes while they hold none in memory; dropConsoleAfterMark after a failed
// write of theirs, so the console keeps only what it held before (it never
// shows a line that the result files lack).
void markConsoleForResults();
void dropConsoleAfterMark();

// files.cpp
// Closes and deletes every result file still open, then keeps the registry
// locked, so the main thread can neither write nor create another one while
// the process is being ended by the console control handler.
void discardOpenOutputFilesForAbort();
// Writes what is buffered and closes every result file still open; errors
// are ignored (the process is ending already).
void flushOpenOutputFilesForExit();
// Writes what every result file holds in memory, before the console is
// written; a failure ends the process through failUnhandled.
void flushOpenOutputFiles();

}  // namespace win32
}  // namespace platform
