// What the three parts of the Windows platform layer share among themselves,
// and nothing the core may see: the raw writer that the unhandled-error
// report uses, the console restore that every end of the process calls, and
// the result-file registry that the console control handler and the error
// path walk. Every function here is safe to call before startUp has run.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {
namespace win32 {

// Writes all bytes to a handle; false on the first failed write.
bool writeAll(HANDLE handle, const char* bytes, std::size_t length);

// console.cpp
void setUpConsole();
void restoreConsole();  // original colour and code page, if they were changed
HANDLE standardOutput();

// files.cpp
// Closes and deletes every result file still open, then keeps the registry
// locked, so the main thread can neither write nor create another one while
// the process is being ended by the console control handler.
void discardOpenOutputFilesForAbort();
// Writes what is buffered and closes every result file still open; errors
// are ignored (the process is ending already).
void flushOpenOutputFilesForExit();

}  // namespace win32
}  // namespace platform
