// The result files of the Windows platform layer: their buffers, creating
// them anew with an access list of the user's own (never through an old name
// or one that leads elsewhere under Wine), writing whole lines, cutting a
// file back to its last complete line after a failed write, closing,
// discarding and deleting them, and deleting every whole document still
// open when a write fails or the process ends. They are kept in a small
// registry, guarded by a lock, because the console control handler deletes
// them from a thread of its own.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

std::wstring wide(const char* asciiName) {
    return std::wstring(asciiName, asciiName + std::strlen(asciiName));
}

// Ten result files keep a buffer each for the whole run, within the help
// screen's memory budget at a million files.
constexpr std::size_t outputBufferSize = 32 * 1024;
constexpr int maxOutputFiles = maxResultFiles;

// Every write to a result file is whole lines; wholeLinesEnd is where the
// last complete line on disk ends, and a failed write cuts the file back to it.
struct OutputFile {
    bool open = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring fullName;  // the handler deletes by it, whatever the current directory
    const char* name = "";  // as an unhandled failure names it
    std::size_t used = 0;
    uint64_t onDisk = 0;
    uint64_t wholeLinesEnd = 0;
    bool wholeDocument = false;  // deleted, never cut (markWholeDocument)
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

bool resultBytesPending = false;  // some result file holds bytes in memory

// A whole document that cannot be finished goes.
void deleteUnfinishedDocuments() {
    for (OutputFile& f : outputFiles) {
        if (!f.open || !f.wholeDocument) continue;
        f.open = false;
        f.used = 0;
        CloseHandle(f.handle);
        DeleteFileW(f.fullName.c_str());
    }
}

void dropAllBuffers() {
    for (OutputFile& f : outputFiles) f.used = 0;
    deleteUnfinishedDocuments();
    resultBytesPending = false;
    win32::dropConsoleAfterMark();
}

std::size_t wholeLines(const char* bytes, std::size_t length) {
    while (length > 0 && bytes[length - 1] != '\n') --length;
    return length;
}

// Writes the buffer. On a failure the file is cut back to its last complete
// line and every buffer is dropped, so nothing is written after the failure;
// the error code is then GetLastError's.
bool flush(OutputFile& f) {
    std::size_t done = 0;
    while (done < f.used) {
        DWORD chunk = static_cast<DWORD>(f.used - done);
        DWORD written = 0;
        if (!WriteFile(f.handle, f.buffer + done, chunk, &written, nullptr) || written == 0) {
            DWORD error = GetLastError();
            std::size_t whole = wholeLines(f.buffer, done);
            if (whole > 0) f.wholeLinesEnd = f.onDisk + whole;
            LARGE_INTEGER end;
            end.QuadPart = static_cast<LONGLONG>(f.wholeLinesEnd);
            if (SetFilePointerEx(f.handle, end, nullptr, FILE_BEGIN)) SetEndOfFile(f.handle);
            dropAllBuffers();
            SetLastError(error != 0 ? error : ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    std::size_t whole = wholeLines(f.buffer, done);
    if (whole > 0) f.wholeLinesEnd = f.onDisk + whole;
    f.onDisk += done;
    f.used = 0;
    return true;
}

// Where a result file's name really leads. On Windows the link itself is
// opened, so a symbolic link leads to itself and deleting it removes only the
// link. Wine 8 resolves every Unix symbolic link when it opens a name, does
// not show it as a reparse point, and deletes or overwrites the link's
// target; such a name leads elsewhere than the current directory.
HANDLE openItself(const std::wstring& name) {
    return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

bool leadsElsewhere(const std::wstring& name) {
    HANDLE file = openItself(name);
    if (file == INVALID_HANDLE_VALUE) return false;  // nothing there to lead anywhere
    HANDLE here = openItself(L".");
    bool elsewhere = here != INVALID_HANDLE_VALUE && !win32::leadsTo(file, win32::finalPathOf(here), name);
    if (here != INVALID_HANDLE_VALUE) CloseHandle(here);
    CloseHandle(file);
    return elsewhere;
}

// Only the user who runs ZWIL, the system and the administrators may open a
// result file, whatever the folder would hand down (the protected DACL
// takes no inherited entry). Where the system keeps no access lists
// (Windows 9x) or a step fails, the file gets the folder's defaults.
class OwnerOnly {
public:
    OwnerOnly() {
        if (!readUser()) return;
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                      &system_) ||
            !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                      DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins_))
            return;
        PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        DWORD size = sizeof(ACL) + 3 * sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user) +
                     GetLengthSid(system_) + GetLengthSid(admins_);
        acl_.resize(size);
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        const DWORD userAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
        if (!InitializeAcl(acl, size, ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, userAccess, user) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system_) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, admins_) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
            return;
        descriptor_.Control |= SE_DACL_PROTECTED;
        attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
        ready_ = true;
    }
    ~OwnerOnly() {
        if (system_ != nullptr) FreeSid(system_);
        if (admins_ != nullptr) FreeSid(admins_);
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    bool readUser() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        bool read = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        CloseHandle(token);
        return read;
    }

    std::vector<unsigned char> user_, acl_;
    PSID system_ = nullptr;
    PSID admins_ = nullptr;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

// Truncating the old file in place would write into every other name of a
// hard-linked file, and under Wine through a symbolic link. So the name is
// removed first and the file made anew; a name that cannot be removed is not
// written to at all.
HANDLE createPlainFile(const std::wstring& name) {
    if (leadsElsewhere(name)) return INVALID_HANDLE_VALUE;
    DeleteFileW(name.c_str());
    static OwnerOnly ownerOnly;
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, ownerOnly.attributes(),
                           CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device name such as CON
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

// Windows keeps no owner-and-mode rule to test; the folders of a shared
// drive are the administrator's affair.
bool othersMayReplaceResultFiles() { return false; }

bool createOutputFile(const char* name, OutputHandle& file) {
    Locked lock;
    int slot = 0;
    while (slot < maxOutputFiles && outputFiles[slot].open) ++slot;
    if (slot == maxOutputFiles) return false;
    const std::wstring wideName = wide(name);
    std::wstring fullName = win32::filledWideString(
        [&wideName](wchar_t* b, DWORD n) { return GetFullPathNameW(wideName.c_str(), n, b, nullptr); });
    HANDLE h = createPlainFile(wideName);
    if (h == INVALID_HANDLE_VALUE) return false;
    OutputFile& f = outputFiles[slot];
    f.handle = h;
    f.fullName = fullName.empty() ? wideName : fullName;
    f.name = name;
    f.used = 0;
    f.onDisk = 0;
    f.wholeLinesEnd = 0;
    f.wholeDocument = false;
    f.open = true;
    file = slot + 1;
    return true;
}

void writeOutputFile(OutputHandle file, std::string_view bytes) {
    Locked lock;
    OutputFile& f = outputFileOf(file);
    // A whole document is gone after any failure: the console may show what
    // it lacks, so its bytes leave the console's mark alone.
    if (!resultBytesPending && !bytes.empty() && !f.wholeDocument) {
        resultBytesPending = true;
        win32::markConsoleForResults();
    }
    while (!bytes.empty()) {
        if (f.used > 0 && f.used + bytes.size() > outputBufferSize && !flush(f))
            failUnhandled(static_cast<int32_t>(GetLastError()), f.name);
        std::size_t n = bytes.size() < outputBufferSize - f.used ? bytes.size()
                                                                 : outputBufferSize - f.used;
        std::memcpy(f.buffer + f.used, bytes.data(), n);
        f.used += n;
        bytes.remove_prefix(n);
    }
}

void closeOutputFile(OutputHandle file) {
    Locked lock;
    OutputFile& f = outputFileOf(file);
    if (!flush(f)) failUnhandled(static_cast<int32_t>(GetLastError()), f.name);
    f.open = false;
    if (!CloseHandle(f.handle)) failUnhandled(static_cast<int32_t>(GetLastError()), f.name);
}

// What is buffered is dropped, not written: an abort on a full disk must
// still end with the file gone.
int32_t discardOutputFile(OutputHandle file) {
    Locked lock;
    OutputFile& f = outputFileOf(file);
    f.used = 0;
    f.open = false;
    if (!CloseHandle(f.handle)) failUnhandled(static_cast<int32_t>(GetLastError()), f.name);
    return DeleteFileW(f.fullName.c_str()) ? 0 : static_cast<int32_t>(GetLastError());
}

void markWholeDocument(OutputHandle file) {
    Locked lock;
    outputFileOf(file).wholeDocument = true;
}

// By its name: the handle was opened for writing only.
bool outputFileIdentity(OutputHandle file, FileIdentity& identity) {
    std::wstring name;
    {
        Locked lock;
        name = outputFileOf(file).fullName;
    }
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION details;
    const bool known = GetFileInformationByHandle(h, &details) != 0;
    CloseHandle(h);
    if (known) identity = win32::identityOf(details);
    return known;
}

int32_t deleteFile(const char* name) {
    const std::wstring wideName = wide(name);
    if (leadsElsewhere(wideName)) return ERROR_ACCESS_DENIED;  // it would delete the other file
    return DeleteFileW(wideName.c_str()) ? 0 : static_cast<int32_t>(GetLastError());
}

namespace win32 {

void discardOpenOutputFilesForAbort() {
    EnterCriticalSection(&registryLock.section);  // never left: see the header
    for (OutputFile& f : outputFiles) {
        if (!f.open) continue;
        f.open = false;
        CloseHandle(f.handle);
        DeleteFileW(f.fullName.c_str());
    }
}

void flushOpenOutputFiles() {
    Locked lock;
    for (OutputFile& f : outputFiles)
        if (f.open && f.used > 0 && !flush(f)) failUnhandled(static_cast<int32_t>(GetLastError()), f.name);
    resultBytesPending = false;
}

void flushOpenOutputFilesForExit() {
    Locked lock;
    deleteUnfinishedDocuments();
    for (OutputFile& f : outputFiles) {
        if (!f.open) continue;
        f.open = false;
        flush(f);  // a failure drops the other buffers too
        CloseHandle(f.handle);
    }
}

}  // namespace win32

}  // namespace platform
