// The file part of the Windows platform layer: the directory enumeration
// (FindFirstFileW and its kin), the files that are summed and compared, and
// where a handle really leads. Every name goes through the wide-character
// functions, so a name that the ANSI code page cannot spell is catalogued
// and opened all the same; the catalogue keeps it in its own form
// (text/windows_names.h, converted in wide_names.cpp). Links are never
// walked nor catalogued: a directory that is a reparse point and a file whose
// reparse tag is a name surrogate are not delivered, and a file whose open
// handle leads somewhere else than its name (a Unix link under Wine, which
// shows no reparse point) is no file of the scan. File identity is the
// volume serial number and file index of an open handle. The comparison's
// opens live in catalogued_open.cpp, the result files in result_files.cpp.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"
#include "text/codepage.h"
#include "text/windows_names.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// ---- paths of handles -----------------------------------------------------------

namespace {

std::wstring wide(const Text& text) {
    return win32::wideOfForm(text.view());
}

// Looked up at run time: the program also runs on systems without them.
template <typename Function>
Function kernelFunction(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

// Letter case aside, as the file system compares names: ordinal, not by the
// language's rules, which take some different names for equal.
using CompareOrdinalFunction = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);

bool sameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    static const CompareOrdinalFunction compareOrdinal =
        kernelFunction<CompareOrdinalFunction>("CompareStringOrdinal");
    if (compareOrdinal == nullptr) return lstrcmpiW(a.c_str(), b.c_str()) == 0;
    return compareOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

namespace win32 {

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

std::wstring finalPathOf(HANDLE h) {
    static const FinalPathFunction finalPath =
        kernelFunction<FinalPathFunction>("GetFinalPathNameByHandleW");
    if (finalPath == nullptr) return std::wstring();
    return win32::filledWideString([h](wchar_t* b, DWORD n) { return finalPath(h, b, n, 0); });
}

// Either path unknown: nothing can be told, so it counts as leading there.
bool leadsTo(HANDLE h, std::wstring directoryPath, const std::wstring& name) {
    std::wstring target = win32::finalPathOf(h);
    if (target.empty() || directoryPath.empty()) return true;
    if (directoryPath.back() != L'\\') directoryPath += L'\\';
    directoryPath += name;
    return sameNameIgnoringCase(directoryPath, target);
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

}  // namespace win32

// ---- directory scan ----------------------------------------------------------

struct Directory {
    HANDLE find = INVALID_HANDLE_VALUE;  // INVALID for a directory without entries
    WIN32_FIND_DATAW found{};            // the current entry, or the one read ahead
    bool readAhead = false;              // found holds an entry not yet delivered
    FileIdentity identity;
    std::wstring finalPath;  // where the directory really is; empty when unknown
};

namespace {

// A directory that is a reparse point is never walked: junctions, mount
// points and directory links are all reparse points, and Wine flags a
// directory link without giving its tag. A file that is a reparse point is
// a link only when its tag is a name surrogate; others (deduplicated or
// cloud files) hold ordinary contents.
bool isLink(const WIN32_FIND_DATAW& data) {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
           (data.dwReserved0 & 0x20000000u);  // IsReparseTagNameSurrogate
}

// The directory's own handle, only to learn what it is and where it really
// is. Without followLinks a link is opened as itself, so it shows as a
// reparse point.
struct DirectoryFacts {
    BY_HANDLE_FILE_INFORMATION info;
    std::wstring finalPath;
};

bool queryDirectory(const std::wstring& path, bool followLinks, DirectoryFacts& facts) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &facts.info) != 0;
    if (ok) facts.finalPath = win32::finalPathOf(h);
    CloseHandle(h);
    return ok && (facts.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens the enumeration of dir (which ends with a backslash).
Directory* enumerate(const std::wstring& dir, const DirectoryFacts& facts) {
    Directory* d = new Directory;
    d->identity = win32::identityOf(facts.info);
    d->finalPath = facts.finalPath;
    d->find = FindFirstFileW((dir + L"*.*").c_str(), &d->found);
    if (d->find != INVALID_HANDLE_VALUE) {
        d->readAhead = true;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {  // the root of an empty drive
        delete d;
        return nullptr;
    }
    return d;
}

std::wstring withBackslash(const Text& path) {
    std::wstring s = wide(path);
    if (!s.empty() && s.back() != L'\\') s += L'\\';
    return s;
}

// The name of an entry in the catalogue's form; a name whose form passes
// 255 bytes (a long name of another script) is one long form.
Text nameOf(const WIN32_FIND_DATAW& data) {
    return nameInCatalogueForm(win32::formOfWide(data.cFileName, wcslen(data.cFileName)));
}

}  // namespace

bool isDirectory(const Text& path) {
    const std::wstring directory = withBackslash(path);
    if (directory.empty()) return false;
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Directory* openDirectory(const Text& path) {
    std::wstring dir = withBackslash(path);
    DirectoryFacts facts;
    if (dir.empty() || !queryDirectory(dir, true, facts)) return nullptr;
    return enumerate(dir, facts);
}

// The link itself is opened, so a directory replaced by a link since the
// enumeration saw it still shows as a reparse point and is not walked.
Directory* openSubdirectory(Directory* parent, const Text& name, const Text& fullPath) {
    if (isLink(parent->found) && name == nameOf(parent->found)) return nullptr;
    std::wstring dir = withBackslash(fullPath);
    DirectoryFacts facts;
    if (!queryDirectory(dir, false, facts)) return nullptr;
    if (facts.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return nullptr;
    return enumerate(dir, facts);
}

FileIdentity directoryIdentity(Directory* directory) {
    return directory->identity;
}

// Every Windows volume the walk can reach holds stored files.
DirectoryKind directoryKind(Directory*) { return DirectoryKind::StoredData; }

// Where the directory's open handle really led: junctions, directory links,
// short (8.3) names and the letter case of the user's path resolved, as the
// scan found it when it opened the directory, so it costs no further call.
bool physicalDirectoryPath(const Text&, Directory* directory, std::string& physical) {
    if (directory == nullptr || directory->finalPath.empty()) return false;
    physical = dosFormOfFinalPath(win32::formOfWide(directory->finalPath));
    return !physical.empty();
}

bool nextEntry(Directory* directory, DirectoryEntry& entry) {
    for (;;) {
        if (!directory->readAhead) {
            if (directory->find == INVALID_HANDLE_VALUE) return false;
            if (!FindNextFileW(directory->find, &directory->found)) return false;
        }
        directory->readAhead = false;
        if (isLink(directory->found)) continue;
        entry.name = nameOf(directory->found);
        entry.isDirectory = (directory->found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.listedAttributes = directory->found.dwFileAttributes;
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

LocalTime localTime(const FILETIME& utc) {
    LocalTime lt;
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return lt;
    lt = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, true};
    return lt;
}

void fillInfo(const BY_HANDLE_FILE_INFORMATION& h, DWORD attributes, FileInfo& info) {
    info.size = static_cast<int64_t>(static_cast<uint64_t>(h.nFileSizeHigh) << 32 | h.nFileSizeLow);
    info.lastWrite = localTime(h.ftLastWriteTime);
    info.writeTime = static_cast<int64_t>(
        (static_cast<uint64_t>(h.ftLastWriteTime.dwHighDateTime) << 32 | h.ftLastWriteTime.dwLowDateTime) &
        0x7FFFFFFFFFFFFFFFull);
    info.attributes.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    info.attributes.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    info.attributes.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    info.attributes.archive = (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
    info.identity = win32::identityOf(h);
    info.linkCount = h.nNumberOfLinks;
}

// A file that cannot be read can still be looked at: a handle without
// access rights, that follows no reparse point, tells its identity.
void lookAt(const Text& fullPath, FileInfo& info) {
    HANDLE h = CreateFileW(wide(fullPath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION details;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &details) &&
        (details.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        info.identity = win32::identityOf(details);
        info.linkCount = details.nNumberOfLinks;
        info.size = static_cast<int64_t>((static_cast<uint64_t>(details.nFileSizeHigh) << 32) | details.nFileSizeLow);
        info.lookedAt = true;
    }
    CloseHandle(h);
}

HANDLE handleOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

namespace win32 {

HANDLE openShared(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace win32

// Size, time and identity are read from the open handle, not from the
// enumeration: the directory entry's size can lag behind (NTFS updates it
// lazily for files with several names), and the handle is what gets summed.
// The attributes come from the enumeration (kept in the entry), where Wine
// marks the names beginning with a dot hidden (its handle does not); on
// Windows both agree. Safe on a reader thread: the directory's final path is
// fixed once it is open.
OpenResult openEntryForReading(Directory* directory, const DirectoryEntry& entry,
                               const Text& fullPath, FileHandle& file, FileInfo& info,
                               int32_t& errorCode) {
    HANDLE h = win32::openShared(wide(fullPath));
    if (h == INVALID_HANDLE_VALUE) {
        errorCode = static_cast<int32_t>(GetLastError());
        if (errorCode == ERROR_FILE_NOT_FOUND || errorCode == ERROR_PATH_NOT_FOUND) return OpenResult::Gone;
        lookAt(fullPath, info);
        return OpenResult::Failed;
    }
    bool device = GetFileType(h) != FILE_TYPE_DISK;  // a name such as NUL or CON
    if (device || (directory != nullptr && !win32::leadsTo(h, directory->finalPath, wide(entry.name)))) {
        CloseHandle(h);
        return OpenResult::NotAFile;
    }
    BY_HANDLE_FILE_INFORMATION details;
    if (!GetFileInformationByHandle(h, &details)) {
        errorCode = static_cast<int32_t>(GetLastError());
        CloseHandle(h);
        return OpenResult::Failed;
    }
    fillInfo(details, directory != nullptr ? entry.listedAttributes : details.dwFileAttributes, info);
    file = reinterpret_cast<FileHandle>(h);
    return OpenResult::Opened;
}

// For a disk file one ReadFile request returns all that was asked for up to
// the end of the file.
// The bytes the reads of the scan and the comparison delivered, on every
// thread: how far a long comparison has got, for the progress line (the
// system's own count of the process's reads is not kept everywhere; Wine
// keeps none).
std::atomic<uint64_t> bytesDelivered{0};

int32_t tryReadFile(FileHandle file, void* buffer, int32_t length, int32_t& count) {
    DWORD got = 0;
    DWORD wanted = length > 0 ? static_cast<DWORD>(length) : 0;
    if (!ReadFile(handleOf(file), buffer, wanted, &got, nullptr))
        return static_cast<int32_t>(GetLastError());
    count = static_cast<int32_t>(got);
    bytesDelivered.fetch_add(got, std::memory_order_relaxed);
    return 0;
}

uint64_t bytesReadSoFar() { return bytesDelivered.load(std::memory_order_relaxed); }

namespace {

FileStamp stampOf(const FILETIME& t) {
    return FileStamp{static_cast<int64_t>(static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime), 0};
}

// The change time is known to GetFileInformationByHandleEx (FileBasicInfo,
// from Vista on); it is looked up at run time, as the program also runs on
// systems without it.
using InfoByHandleFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

bool changeTimeOf(HANDLE h, FileStamp& changed) {
    static const InfoByHandleFunction infoByHandle =
        kernelFunction<InfoByHandleFunction>("GetFileInformationByHandleEx");
    FILE_BASIC_INFO basic{};
    if (infoByHandle == nullptr || !infoByHandle(h, FileBasicInfo, &basic, sizeof basic))
        return false;
    changed = FileStamp{static_cast<int64_t>(basic.ChangeTime.QuadPart), 0};
    return true;
}

}  // namespace

int32_t tryOpenFileFacts(FileHandle file, OpenFileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION details;
    if (!GetFileInformationByHandle(handleOf(file), &details))
        return static_cast<int32_t>(GetLastError());
    facts.identity = win32::identityOf(details);
    facts.size = static_cast<int64_t>(static_cast<uint64_t>(details.nFileSizeHigh) << 32 | details.nFileSizeLow);
    facts.modified = stampOf(details.ftLastWriteTime);
    if (!changeTimeOf(handleOf(file), facts.changed)) facts.changed = stampOf(details.ftCreationTime);
    return 0;
}

// A read at an explicit offset moves the file pointer of a synchronous
// handle too, so the pointer is put back where it was.
int32_t tryReadFileAt(FileHandle file, void* buffer, int32_t length, int64_t offset,
                      int32_t& count) {
    HANDLE h = handleOf(file);
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT))
        return static_cast<int32_t>(GetLastError());
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    DWORD wanted = length > 0 ? static_cast<DWORD>(length) : 0;
    if (!ReadFile(h, buffer, wanted, &got, &at) && GetLastError() != ERROR_HANDLE_EOF)
        return static_cast<int32_t>(GetLastError());
    if (!SetFilePointerEx(h, position, nullptr, FILE_BEGIN))
        return static_cast<int32_t>(GetLastError());
    count = static_cast<int32_t>(got);
    bytesDelivered.fetch_add(got, std::memory_order_relaxed);
    return 0;
}

int32_t tryCloseFile(FileHandle file) {
    return CloseHandle(handleOf(file)) ? 0 : static_cast<int32_t>(GetLastError());
}

// 100-nanosecond units since 1601 to nanoseconds since 1970.
int64_t unixNanoseconds(int64_t writeTime) {
    constexpr int64_t unitsTo1970 = 116444736000000000LL;
    const int64_t units = writeTime - unitsTo1970;
    constexpr int64_t limit = INT64_MAX / 100;
    if (units > limit) return INT64_MAX;
    if (units < -limit) return INT64_MIN;
    return units * 100;
}

}  // namespace platform
