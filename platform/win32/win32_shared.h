// What the parts of the Windows platform layer share among themselves, and
// nothing the core may see: the names in UTF-16 and in the catalogue's form,
// the reading of the functions' variable length answers, the raw writer that
// the unhandled-error report uses, where a handle leads, the console restore
// that every end of the process calls, and the result-file registry that the
// console control handler and the error path walk. Every function here is
// safe to call before startUp has run.
#pragma once

#include <windows.h>

#include "platform/platform.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {
namespace win32 {

// wide_names.cpp: a UTF-16 name in the catalogue's form, and back.
std::string formOfWide(const wchar_t* wide, std::size_t length);
std::string formOfWide(const std::wstring& wide);
std::wstring wideOfForm(std::string_view form);

// Calls one of the functions that fill a buffer and return the length they
// need when it is too small; the result is empty when the call fails.
template <typename Char, typename Fill>
std::basic_string<Char> filledBuffer(Fill fill) {
    std::basic_string<Char> buffer(MAX_PATH + 1, Char(0));
    for (;;) {
        DWORD n = fill(&buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::basic_string<Char>();
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.assign(n, Char(0));
    }
}

template <typename Fill>
std::wstring filledWideString(Fill fill) {
    return filledBuffer<wchar_t>(fill);
}

// Writes all bytes to a handle; false on the first failed write.
bool writeAll(HANDLE handle, const char* bytes, std::size_t length);

// console.cpp
void setUpConsole();
void restoreConsole();  // original colour and code page, if they were changed
HANDLE standardOutput();
// Whether standard output is a console (not a file, a pipe or the null
// device), as found at start-up.
bool outputGoesToConsole();
// Erases the progress line where it stands (before any other output, and at
// the ends of the process).
void eraseProgress();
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

// files.cpp: where an open handle really leads, links resolved
// ("\\?\C:\..."; empty where the system cannot tell), whether it leads to
// the directory path followed by the name (true where either path is
// unknown), the identity of a handle's file (volume serial number and file
// index), and the open of a file to be read (shared for reading, read in
// sequence).
std::wstring finalPathOf(HANDLE h);
bool leadsTo(HANDLE h, std::wstring directoryPath, const std::wstring& name);
FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info);
HANDLE openShared(const std::wstring& path);

// result_files.cpp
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
