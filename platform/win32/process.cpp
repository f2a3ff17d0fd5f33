// The process part of the Windows platform layer: start-up, the console
// control handler (Ctrl-C, Ctrl-Break, closing the window), the environment,
// the platform's facts and current directories, the ends of the process
// (normal, unhandled error), sleeping and tones. The control handler runs on
// a thread of its own that Windows starts; it shares nothing with the main
// thread but the result-file registry, which result_files.cpp guards with
// a lock.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

#include <cwchar>
#include <new>
#include <string>
#include <vector>

// The C runtime's own reading of the command line, in UTF-16: the same rules
// for quotes and backslashes as the argv that main gets, whose characters
// the ANSI code page lacks are "?" there.
extern "C" int __cdecl __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment,
                                      int expandWildcards, int* newMode);

namespace platform {

namespace {

// Runs on the thread that Windows creates for the console event. The open
// result files are deleted, so an aborted run leaves none behind. The
// process then ends as the default handler would end it, but with the exit
// code of an interrupted program also under Wine (whose default is 0, which
// a calling script would take for success).
BOOL WINAPI onConsoleControl(DWORD /*event*/) {
    win32::flushConsoleQuietly(true);
    win32::discardOpenOutputFilesForAbort();
    win32::restoreConsole();
    ExitProcess(CONTROL_C_EXIT);
}

// Exhausted memory is an unhandled error with its own number, as on Linux,
// rather than an exception that nobody catches.
constexpr int32_t outOfMemoryError = 203;

void onOutOfMemory() { failUnhandled(outOfMemoryError); }

// Whether a standard handle leads anywhere. Wine gives a Unix descriptor
// that the caller closed a handle that looks like a disk file but refuses
// every write; a write of no bytes finds that out and changes nothing in a
// real file (it is tried on disk files only: to a pipe it could look like
// the end of the output).
bool standardHandleWorks(DWORD which, HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    SetLastError(NO_ERROR);
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;
    if (which == STD_INPUT_HANDLE || type != FILE_TYPE_DISK) return true;
    DWORD written = 0;
    return WriteFile(h, "", 0, &written, nullptr) || GetLastError() != ERROR_INVALID_HANDLE;
}

// A standard handle that the caller closed, or never gave, is the null device
// for the run, so that writing the console or reading a key is not an error
// and the run is that of one whose stream is NUL.
void openClosedStandardHandles() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (standardHandleWorks(which, GetStdHandle(which))) continue;
        DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null = CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
    }
}

uint64_t elapsedMilliseconds(const LARGE_INTEGER& since) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint64_t>(now.QuadPart - since.QuadPart) * 1000u /
           static_cast<uint64_t>(frequency.QuadPart);
}

// Wine's Beep may return before the duration has passed (it has no speaker
// to drive), and a real one may fail; either way the tone keeps its length.
// The tick count is too coarse (about 16 ms on Windows) for the 30 ms tones.
// With the output in a file or a pipe nobody watches the run: no tone sounds
// and none waits (a scripted run over 2,000 unreadable files would otherwise
// sleep for 21 minutes).
void toneOfDuration(uint16_t frequency, uint16_t milliseconds) {
    if (!win32::outputGoesToConsole()) return;
    win32::flushConsole();
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    Beep(frequency, milliseconds);
    uint64_t elapsed = elapsedMilliseconds(start);
    if (elapsed < milliseconds) Sleep(static_cast<DWORD>(milliseconds - elapsed));
}

// Keeps the backslash of a drive root (C:\) and of a share root (\\srv\share\).
std::string withoutTrailingBackslash(std::string path) {
    if (path.size() <= 3 || path.back() != '\\') return path;
    bool unc = path.compare(0, 2, "\\\\") == 0;
    if (unc && path.find('\\', path.find('\\', 2) + 1) == path.size() - 1) return path;
    path.pop_back();
    return path;
}

}  // namespace

void startUp() {
    // A drive that is not ready (an empty card reader) must be reported as
    // an error code, not as a dialog box that holds the run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    std::set_new_handler(onOutOfMemory);
    openClosedStandardHandles();
    win32::setUpConsole();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

// The ANSI argv is the fallback where the runtime cannot give the wide one.
std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    int newMode = 0;
    std::vector<std::string> arguments;
    if (__wgetmainargs(&count, &wide, &environment, 0, &newMode) != 0 || wide == nullptr) {
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 1; i < count; ++i) arguments.push_back(win32::formOfWide(wide[i], wcslen(wide[i])));
    return arguments;
}

std::string environmentVariable(std::string_view name) {
    std::string key(name);
    std::string value(256, '\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableA(key.c_str(), &value[0],
                                          static_cast<DWORD>(value.size()));
        if (n == 0) return std::string();  // unset, or set to the empty text
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.assign(n, '\0');  // n counts the terminating NUL here
    }
}

void exitProcess(uint8_t code) {
    win32::eraseProgress();
    win32::flushConsole();
    win32::flushOpenOutputFilesForExit();
    win32::restoreConsole();
    ExitProcess(code);
}

void failUnhandled(int32_t errorNumber, const Text& file) {
    // A failure while reporting a failure must not loop: the second one ends
    // the process with the first one's number.
    static bool reporting = false;
    UINT code = errorNumber != 0 ? static_cast<UINT>(errorNumber) : 1u;
    if (!reporting) {
        reporting = true;
        win32::flushConsoleQuietly(false);
        win32::eraseProgress();
        std::string line = "Laufzeitfehler " + std::to_string(errorNumber);
        const std::string cause = errorCause(errorNumber);
        if (!cause.empty()) line += ": " + cause;
        if (!file.empty()) line += " (" + std::string(file.view()) + ")";
        line += "\r\n";
        if (!win32::writeAll(win32::standardOutput(), line.data(), line.size()))
            win32::writeAll(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size());
        win32::flushOpenOutputFilesForExit();
        win32::restoreConsole();
    }
    ExitProcess(code);
}

// GetTickCount is on every Windows and wraps after 49 days, as the
// contract allows.
uint32_t steadyMilliseconds() { return static_cast<uint32_t>(GetTickCount()); }

void sleepMilliseconds(uint32_t milliseconds) {
    win32::flushConsole();
    Sleep(milliseconds);
}

void osBeep(uint16_t frequency, uint16_t milliseconds) {
    toneOfDuration(frequency, milliseconds);
}

// The speaker ports are reachable only on Windows 9x; on NT they would fault,
// so the speaker path sounds through Beep as well.
void speakerTone(uint16_t frequency, uint16_t milliseconds) {
    toneOfDuration(frequency, milliseconds);
}

// ---- facts and paths -------------------------------------------------------------

const Facts& facts() {
    static const Facts windows{'\\', true, false, false, false, false};
    return windows;
}

// In the catalogue's form, as the scan's paths are (a directory whose name
// the ANSI code page cannot spell is read all the same).
bool currentDirectory(std::string& path) {
    std::wstring current =
        win32::filledWideString([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); });
    if (current.empty()) return false;
    path = withoutTrailingBackslash(win32::formOfWide(current));
    return true;
}

// GetFullPathNameW of "X:" is the drive's current directory, and it leaves
// the process's own current directory alone. It does not look at the drive,
// so its existence and readiness are tested on the root first. Wine answers
// with a trailing backslash where Windows has none; only a root keeps it.
std::string currentDirectoryOfDrive(char driveLetter) {
    const char root[] = {driveLetter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return std::string();
    if (GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES) return std::string();
    const wchar_t drive[] = {static_cast<wchar_t>(driveLetter), L':', L'\0'};
    std::wstring path = win32::filledWideString(
        [&drive](wchar_t* b, DWORD n) { return GetFullPathNameW(drive, n, b, nullptr); });
    return withoutTrailingBackslash(win32::formOfWide(path));
}

}  // namespace platform
