// The file part of the Windows platform layer: paths and current
// directories, the directory enumeration (FindFirstFileA and its kin), the
// files that are summed and compared, and the five result files. Links are
// never walked: an entry that is a name surrogate (a symbolic link, a
// junction, a mount point) is not delivered at all. File identity is the
// volume serial number and file index of an open handle. The result files
// are kept in a small registry, guarded by a lock, because the console
// control handler deletes them from a thread of its own.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

#include <cstring>
#include <string>

namespace platform {

// ---- paths -------------------------------------------------------------------

namespace {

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

// Keeps the backslash of a drive root (C:\) and of a share root (\\srv\share\).
std::string withoutTrailingBackslash(std::string path) {
    if (path.size() <= 3 || path.back() != '\\') return path;
    bool unc = path.compare(0, 2, "\\\\") == 0;
    if (unc && path.find('\\', path.find('\\', 2) + 1) == path.size() - 1) return path;
    path.pop_back();
    return path;
}

std::string cString(const Text& text) {
    return std::string(text.view());
}

}  // namespace

PathStyle nativePathStyle() {
    return PathStyle::Windows;
}

char pathSeparator() {
    return '\\';
}

Text currentDirectory() {
    return Text(withoutTrailingBackslash(
        filledString([](char* b, DWORD n) { return GetCurrentDirectoryA(n, b); })));
}

// GetFullPathNameA of "X:" is the drive's current directory, and it leaves
// the process's own current directory alone. It does not look at the drive,
// so its existence and readiness are tested on the root first. Wine answers
// with a trailing backslash where Windows has none; only a root keeps it.
Text currentDirectoryOfDrive(char driveLetter) {
    const char root[] = {driveLetter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return Text();
    if (GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES) return Text();
    const char drive[] = {driveLetter, ':', '\0'};
    std::string path = filledString(
        [&drive](char* b, DWORD n) { return GetFullPathNameA(drive, n, b, nullptr); });
    return Text(withoutTrailingBackslash(path));
}

// ---- directory scan ----------------------------------------------------------

struct Directory {
    HANDLE find = INVALID_HANDLE_VALUE;  // INVALID for a directory without entries
    WIN32_FIND_DATAA found{};            // the current entry, or the one read ahead
    bool readAhead = false;              // found holds an entry not yet delivered
    FileIdentity identity;
};

namespace {

// Symbolic links, junctions and mount points are name surrogates. Other
// reparse points (deduplicated or cloud files) are ordinary files.
bool isLink(const WIN32_FIND_DATAA& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (data.dwReserved0 & 0x20000000u);  // IsReparseTagNameSurrogate
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

// The directory's own handle, only to learn its identity. Without
// followLinks a link is opened as itself, so it shows as a reparse point.
bool queryDirectory(const std::string& path, bool followLinks,
                    BY_HANDLE_FILE_INFORMATION& info) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens the enumeration of dir (which ends with a backslash).
Directory* enumerate(const std::string& dir, const BY_HANDLE_FILE_INFORMATION& info) {
    Directory* d = new Directory;
    d->identity = identityOf(info);
    d->find = FindFirstFileA((dir + "*.*").c_str(), &d->found);
    if (d->find != INVALID_HANDLE_VALUE) {
        d->readAhead = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {  // the root of an empty drive
        delete d;
        return nullptr;
    }
    return d;
}

std::string withBackslash(const Text& path) {
    std::string s = cString(path);
    if (!s.empty() && s.back() != '\\') s += '\\';
    return s;
}

}  // namespace

Directory* openDirectory(const Text& path) {
    std::string dir = withBackslash(path);
    BY_HANDLE_FILE_INFORMATION info;
    if (dir.empty() || !queryDirectory(dir, true, info)) return nullptr;
    return enumerate(dir, info);
}

Directory* openSubdirectory(Directory* parent, const Text& name, const Text& fullPath) {
    bool isCurrent = name.view() == parent->found.cFileName;
    if (isCurrent && isLink(parent->found)) return nullptr;
    std::string dir = withBackslash(fullPath);
    BY_HANDLE_FILE_INFORMATION info;
    if (!queryDirectory(dir, false, info)) return nullptr;
    // A reparse point that the enumeration did not show as one (or of an
    // entry we cannot check) may have been put there since: not walked.
    bool wasReparse = isCurrent && (parent->found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !wasReparse) return nullptr;
    return enumerate(dir, info);
}

FileIdentity directoryIdentity(Directory* directory) {
    return directory->identity;
}

bool nextEntry(Directory* directory, DirectoryEntry& entry) {
    for (;;) {
        if (!directory->readAhead) {
            if (directory->find == INVALID_HANDLE_VALUE) return false;
            if (!FindNextFileA(directory->find, &directory->found)) return false;
        }
        directory->readAhead = false;
        if (isLink(directory->found)) continue;
        entry.name = Text(directory->found.cFileName);
        entry.isDirectory = (directory->found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return true;
    }
}

void closeDirectory(Directory* directory) {
    if (directory == nullptr) return;
    if (directory->find != INVALID_HANDLE_VALUE) FindClose(directory->find);
    delete directory;
}

// ---- files -----------------------------------------------------------------------

namespace {

constexpr int32_t outOfDosRange = 0x00210000;  // 1980-01-01 00:00:00

// The MS-DOS form holds the years 1980 to 2107; a time outside them gets the
// same fixed value every time, rather than whatever a conversion wraps to.
int32_t packedLocalTime(const FILETIME& utc) {
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t))
        return outOfDosRange;
    if (t.wYear < 1980 || t.wYear > 2107) return outOfDosRange;
    uint32_t date = static_cast<uint32_t>((t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay);
    uint32_t time = static_cast<uint32_t>(t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2);
    return static_cast<int32_t>(date << 16 | time);
}

void fillInfo(const BY_HANDLE_FILE_INFORMATION& h, FileInfo& info) {
    info.size = static_cast<int32_t>(h.nFileSizeLow);
    info.dateTime = packedLocalTime(h.ftLastWriteTime);
    info.attributes = static_cast<uint8_t>(h.dwFileAttributes & 0xFF);
    info.identity = identityOf(h);
    info.linkCount = h.nNumberOfLinks;
}

HANDLE openShared(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

HANDLE handleOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

// Everything stored of the file is read from the open handle, not from the
// enumeration: the directory entry's size can lag behind (NTFS updates it
// lazily for files with several names), and the handle is what gets summed.
OpenResult openEntryForReading(Directory* /*directory*/, const DirectoryEntry& /*entry*/,
                               const Text& fullPath, FileHandle& file, FileInfo& info,
                               int32_t& errorCode) {
    HANDLE h = openShared(cString(fullPath));
    if (h == INVALID_HANDLE_VALUE) {
        errorCode = static_cast<int32_t>(GetLastError());
        return OpenResult::Failed;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device name such as NUL or CON
        CloseHandle(h);
        return OpenResult::NotAFile;
    }
    BY_HANDLE_FILE_INFORMATION details;
    if (!GetFileInformationByHandle(h, &details)) {
        errorCode = static_cast<int32_t>(GetLastError());
        CloseHandle(h);
        return OpenResult::Failed;
    }
    fillInfo(details, info);
    file = reinterpret_cast<FileHandle>(h);
    return OpenResult::Opened;
}

FileHandle openForReading(const Text& path) {
    HANDLE h = openShared(cString(path));
    if (h == INVALID_HANDLE_VALUE) failUnhandled(static_cast<int32_t>(GetLastError()));
    return reinterpret_cast<FileHandle>(h);
}

int32_t readFile(FileHandle file, void* buffer, int32_t length) {
    char* at = static_cast<char*>(buffer);
    DWORD total = 0;
    DWORD wanted = length > 0 ? static_cast<DWORD>(length) : 0;
    while (total < wanted) {
        DWORD got = 0;
        if (!ReadFile(handleOf(file), at + total, wanted - total, &got, nullptr))
            failUnhandled(static_cast<int32_t>(GetLastError()));
        if (got == 0) break;  // end of the file
        total += got;
    }
    return static_cast<int32_t>(total);
}

void closeFile(FileHandle file) {
    if (!CloseHandle(handleOf(file))) failUnhandled(static_cast<int32_t>(GetLastError()));
}

// ---- result files ----------------------------------------------------------------

namespace {

constexpr std::size_t outputBufferSize = 64 * 1024;
constexpr int maxOutputFiles = 8;  // ZWIL has five

struct OutputFile {
    bool open = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string fullName;  // the handler deletes by it, whatever the current directory
    std::size_t used = 0;
    char buffer[outputBufferSize];
};

OutputFile outputFiles[maxOutputFiles];

// Initialised before main, so it is ready whatever is called first.
struct RegistryLock {
    CRITICAL_SECTION section;
    RegistryLock() { InitializeCriticalSection(&section); }
};
RegistryLock registryLock;

struct Locked {
    Locked() { EnterCriticalSection(&registryLock.section); }
    ~Locked() { LeaveCriticalSection(&registryLock.section); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

OutputFile& outputFileOf(OutputHandle file) {
    if (file < 1 || file > maxOutputFiles || !outputFiles[file - 1].open)
        failUnhandled(ERROR_INVALID_HANDLE);
    return outputFiles[file - 1];
}

// What could not be written is dropped, so an error path that flushes again
// does not write it a second time.
bool flush(OutputFile& f) {
    bool ok = win32::writeAll(f.handle, f.buffer, f.used);
    f.used = 0;
    return ok;
}

// CREATE_ALWAYS follows a symbolic link unless the link itself is opened;
// a name that is still a reparse point after that is no file of ours.
HANDLE createPlainFile(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

bool createOutputFile(const char* name, OutputHandle& file) {
    Locked lock;
    int slot = 0;
    while (slot < maxOutputFiles && outputFiles[slot].open) ++slot;
    if (slot == maxOutputFiles) return false;
    std::string fullName =
        filledString([name](char* b, DWORD n) { return GetFullPathNameA(name, n, b, nullptr); });
    HANDLE h = createPlainFile(name);
    if (h == INVALID_HANDLE_VALUE) return false;
    OutputFile& f = outputFiles[slot];
    f.handle = h;
    f.fullName = fullName.empty() ? std::string(name) : fullName;
    f.used = 0;
    f.open = true;
    file = slot + 1;
    return true;
}

void writeOutputFile(OutputHandle file, std::string_view bytes) {
    Locked lock;
    OutputFile& f = outputFileOf(file);
    if (f.used + bytes.size() > outputBufferSize && !flush(f))
        failUnhandled(static_cast<int32_t>(GetLastError()));
    if (bytes.size() >= outputBufferSize) {
        if (!win32::writeAll(f.handle, bytes.data(), bytes.size()))
            failUnhandled(static_cast<int32_t>(GetLastError()));
        return;
    }
    std::memcpy(f.buffer + f.used, bytes.data(), bytes.size());
    f.used += bytes.size();
}

void closeOutputFile(OutputHandle file) {
    Locked lock;
    OutputFile& f = outputFileOf(file);
    if (!flush(f)) failUnhandled(static_cast<int32_t>(GetLastError()));
    f.open = false;
    if (!CloseHandle(f.handle)) failUnhandled(static_cast<int32_t>(GetLastError()));
}

int32_t deleteFile(const char* name) {
    return DeleteFileA(name) ? 0 : static_cast<int32_t>(GetLastError());
}

namespace win32 {

void discardOpenOutputFilesForAbort() {
    EnterCriticalSection(&registryLock.section);  // never left: see the header
    for (OutputFile& f : outputFiles) {
        if (!f.open) continue;
        f.open = false;
        CloseHandle(f.handle);
        DeleteFileA(f.fullName.c_str());
    }
}

void flushOpenOutputFilesForExit() {
    Locked lock;
    for (OutputFile& f : outputFiles) {
        if (!f.open) continue;
        f.open = false;
        flush(f);
        CloseHandle(f.handle);
    }
}

}  // namespace win32

}  // namespace platform
