// The comparison's opens in the Windows platform layer: a catalogued file
// is opened by its path (the directory's final path, which may pass
// MAX_PATH) and kept only where its handle shows the file the scan
// catalogued, on a disk; a device, a directory or another file at the name
// is closed unread. Also how many files may be open at once.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

#include <string>
#include <string_view>

namespace platform {

namespace {

// The comparison opens a file by its directory's final path, which may be
// longer than the path the user named (a junction or a short name in it):
// past MAX_PATH only the "\\?\" form opens it.
std::wstring openablePath(std::string_view path) {
    std::wstring whole = win32::wideOfForm(path);
    if (whole.size() < MAX_PATH || whole.compare(0, 4, L"\\\\?\\") == 0) return whole;
    if (whole.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + whole.substr(2);
    if (whole.size() > 2 && whole[1] == L':') return L"\\\\?\\" + whole;
    return whole;
}

}  // namespace

// The handle tells what the name led to: a device (NUL, CON), a directory
// or another file than the one catalogued is closed unread.
int32_t tryOpenCatalogued(std::string_view path, const FileIdentity& identity, FileHandle& file,
                          OpenFileFacts& facts) {
    HANDLE h = win32::openShared(openablePath(path));
    if (h == INVALID_HANDLE_VALUE) return static_cast<int32_t>(GetLastError());
    BY_HANDLE_FILE_INFORMATION details;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    if (!disk || !GetFileInformationByHandle(h, &details) ||
        (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !(win32::identityOf(details) == identity)) {
        CloseHandle(h);
        return notTheCataloguedFile;
    }
    file = reinterpret_cast<FileHandle>(h);
    const int32_t error = tryOpenFileFacts(file, facts);
    if (error != 0) CloseHandle(h);
    return error;
}

// The identity is the open handle's: the look opens the file, reading
// nothing.
int32_t tryLookAtCatalogued(std::string_view path, const FileIdentity& identity, int64_t& size) {
    FileHandle file = 0;
    OpenFileFacts facts;
    const int32_t error = tryOpenCatalogued(path, identity, file, facts);
    if (error != 0) return error;
    CloseHandle(reinterpret_cast<HANDLE>(file));
    size = facts.size;
    return 0;
}

bool tooManyFilesOpen(int32_t error) { return error == ERROR_TOO_MANY_OPEN_FILES; }

// Handles are limited by memory only.
uint32_t openFileLimit() { return 16384; }

}  // namespace platform
