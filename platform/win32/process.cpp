// The process part of the Windows platform layer: start-up, the console
// control handler (Ctrl-C, Ctrl-Break, closing the window), the environment,
// the ends of the process (normal, unhandled error), sleeping and tones. The
// control handler runs on a thread of its own that Windows starts; it shares
// nothing with the main thread but the result-file registry, which files.cpp
// guards with a lock.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

#include <string>

namespace platform {

namespace {

// Runs on the thread that Windows creates for the console event. The open
// result files are deleted, so an aborted run leaves none behind; returning
// FALSE hands the event on to the default handler, which ends the process.
BOOL WINAPI onConsoleControl(DWORD /*event*/) {
    win32::discardOpenOutputFilesForAbort();
    win32::restoreConsole();
    return FALSE;
}

// Wine's Beep may return before the duration has passed (it has no speaker
// to drive), and a real one may fail; either way the tone keeps its length.
void toneOfDuration(uint16_t frequency, uint16_t milliseconds) {
    DWORD start = GetTickCount();
    Beep(frequency, milliseconds);
    DWORD elapsed = GetTickCount() - start;
    if (elapsed < milliseconds) Sleep(milliseconds - elapsed);
}

}  // namespace

void startUp() {
    // A drive that is not ready (an empty card reader) must be reported as
    // an error code, not as a dialog box that holds the run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    win32::setUpConsole();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

std::string environmentVariable(std::string_view name) {
    std::string key(name);
    std::string value(256, '\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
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
    win32::flushOpenOutputFilesForExit();
    win32::restoreConsole();
    ExitProcess(code);
}

void failUnhandled(int32_t errorNumber) {
    // A failure while reporting a failure must not loop: the second one ends
    // the process with the first one's number.
    static bool reporting = false;
    UINT code = errorNumber != 0 ? static_cast<UINT>(errorNumber) : 1u;
    if (!reporting) {
        reporting = true;
        std::string line = "Laufzeitfehler " + std::to_string(errorNumber) + "\r\n";
        if (!win32::writeAll(win32::standardOutput(), line.data(), line.size()))
            win32::writeAll(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size());
        win32::flushOpenOutputFilesForExit();
        win32::restoreConsole();
    }
    ExitProcess(code);
}

void sleepMilliseconds(uint32_t milliseconds) {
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

}  // namespace platform
