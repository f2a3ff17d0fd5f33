// The console part of the Windows platform layer: writing the CP850 bytes,
// clearing to the end of the line, the two text colours, and the keys.
// Standard output and standard input are each either a console or something
// redirected (a file, a pipe); the console functions are used only on a
// console, and redirected output gets the bytes exactly as they are.
// Redirected input follows the pipe rules: every byte is one key, and once
// the input has ended no key is ever waiting again. Output is buffered and
// written before every console call that acts on the cursor or the colour,
// every wait for a key, every sleep and every end, and otherwise once it is
// 50 ms old (every write and every keyboard poll looks); the result files'
// buffers are written before it.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Output.
constexpr DWORD outputMayWaitMs = 50;
HANDLE outputHandle = INVALID_HANDLE_VALUE;
char outputBuffer[16384];
std::size_t outputUsed = 0;
DWORD outputPendingSince = 0;
std::size_t outputBeforeResults = 0;  // see markConsoleForResults

// The console control handler runs on a thread of its own and writes what is
// buffered before the process ends. Initialised before main.
struct OutputLock {
    CRITICAL_SECTION section;
    OutputLock() { InitializeCriticalSection(&section); }
};
OutputLock outputLock;
bool outputIsConsole = false;
WORD originalAttribute = 7;

// The progress line is painted on the cursor's line through the console's
// own calls, which leave the cursor where it is, at the start of the line
// the next output begins with. The output buffer is empty while it stands
// there: it is written before the line is painted, and the next write
// erases the line before it buffers anything.
constexpr DWORD progressIntervalMs = 250;
bool progressShown = false;
DWORD lastProgress = GetTickCount();  // a short run shows no progress line
bool attributeChanged = false;
UINT originalOutputCodePage = 0;  // 0: not changed

// Input.
// Pipe: PeekNamedPipe tells what is waiting. Stream: nothing tells it
// without waiting, so a thread reads ahead. File: a read never waits.
enum class InputKind { Console, Pipe, Stream, File, None };
HANDLE inputHandle = INVALID_HANDLE_VALUE;
InputKind inputKind = InputKind::None;
bool inputEnded = false;

// Redirected input is read ahead; the buffered bytes are keys already waiting.
char inputBuffer[512];
DWORD inputNext = 0;
DWORD inputCount = 0;

// keyWaiting is called once per step of loops that run millions of times,
// and every look at a console or a pipe is a system call (under Wine a call
// into the server, too). A look that found nothing is therefore trusted for
// the rest of the current tick.
DWORD lastEmptyLook = 0;
bool lastLookFoundNothing = false;

// A key held down arrives as one event with a repeat count.
int32_t repeatedKey = 0;
WORD repeatsLeft = 0;

InputKind startReadAhead();

// Wine cannot peek into the pipes it gets from a Unix shell (it answers
// ERROR_NOT_SUPPORTED); an ended pipe answers ERROR_BROKEN_PIPE.
InputKind pipeKind(HANDLE handle) {
    DWORD available = 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return InputKind::Pipe;
    if (GetLastError() == ERROR_BROKEN_PIPE) return InputKind::Pipe;
    return startReadAhead();
}

InputKind kindOf(HANDLE handle) {
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return InputKind::None;
    if (GetConsoleMode(handle, &mode)) return InputKind::Console;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return InputKind::File;
    case FILE_TYPE_PIPE: return pipeKind(handle);
    default: return startReadAhead();  // a character device, or unknown
    }
}

bool lookedAtThisTick() {
    return lastLookFoundNothing && GetTickCount() == lastEmptyLook;
}

void rememberLook(bool found) {
    lastLookFoundNothing = !found;
    if (!found) lastEmptyLook = GetTickCount();
}

// ---- console input ---------------------------------------------------------

// Shift, Ctrl, Alt and the lock keys send key-down events of their own, but
// they are no key press: "press a key" must not be answered by Shift.
bool isModifier(WORD virtualKey) {
    switch (virtualKey) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL:
    case VK_NUMLOCK: case VK_SCROLL: case VK_LWIN: case VK_RWIN:
        return true;
    default:
        return false;
    }
}

bool isKeyPress(const INPUT_RECORD& record) {
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
           !isModifier(record.Event.KeyEvent.wVirtualKeyCode);
}

// Wine's console on a Unix terminal sends ESC without its character; ESC
// must still abort.
int32_t keyCodeOf(const KEY_EVENT_RECORD& key) {
    unsigned char c = static_cast<unsigned char>(key.uChar.AsciiChar);
    if (c != 0) return c;
    return key.wVirtualKeyCode == VK_ESCAPE ? 27 : keyOther;
}

// Throws away the events in front that are no key press (key-up, mouse,
// focus, window size); true when a key press is then waiting.
bool consoleKeyWaiting() {
    INPUT_RECORD record;
    DWORD count = 0;
    while (PeekConsoleInputA(inputHandle, &record, 1, &count) && count == 1) {
        if (isKeyPress(record)) return true;
        ReadConsoleInputA(inputHandle, &record, 1, &count);
    }
    return false;
}

int32_t readConsoleKey() {
    if (repeatsLeft > 0) {
        --repeatsLeft;
        return repeatedKey;
    }
    INPUT_RECORD record;
    DWORD count = 0;
    for (;;) {
        if (!ReadConsoleInputA(inputHandle, &record, 1, &count)) {
            inputEnded = true;  // the console is gone; no key can come
            return keyEnded;
        }
        if (count == 1 && isKeyPress(record)) break;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    repeatedKey = keyCodeOf(key);
    repeatsLeft = key.wRepeatCount > 1 ? static_cast<WORD>(key.wRepeatCount - 1) : 0;
    return repeatedKey;
}

// ---- redirected input ------------------------------------------------------

// Reads what the input has; for a file that never waits, for a pipe it is
// called only when bytes are there or the caller has to wait anyway.
void fillInputBuffer() {
    DWORD got = 0;
    if (!ReadFile(inputHandle, inputBuffer, sizeof inputBuffer, &got, nullptr) || got == 0) {
        inputEnded = true;  // end of file, broken pipe, or unreadable: no more keys
        return;
    }
    inputNext = 0;
    inputCount = got;
}

// A stream that cannot be asked what is waiting (a pipe under Wine, a
// character device) is read by a thread of its own, one chunk at a time;
// keyWaiting then only looks at a flag. A chunk of size 0 is the end of the
// input. The thread is never stopped: ending the process ends it.
struct ReadAhead {
    HANDLE ready = nullptr;  // set when a chunk has been read
    HANDLE taken = nullptr;  // set when the main thread has copied it
    std::atomic<bool> hasChunk{false};
    bool firstLook = true;
    DWORD size = 0;
    char chunk[sizeof inputBuffer];
};
ReadAhead readAhead;

DWORD WINAPI readAheadLoop(void*) {
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(inputHandle, readAhead.chunk, sizeof readAhead.chunk, &got, nullptr)) got = 0;
        readAhead.size = got;
        readAhead.hasChunk.store(true, std::memory_order_release);
        SetEvent(readAhead.ready);
        if (got == 0) return 0;
        WaitForSingleObject(readAhead.taken, INFINITE);
    }
}

// Without a thread the stream is read directly; keyWaiting may then wait.
InputKind startReadAhead() {
    readAhead.ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    readAhead.taken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (readAhead.ready == nullptr || readAhead.taken == nullptr) return InputKind::File;
    HANDLE thread = CreateThread(nullptr, 64 * 1024, readAheadLoop, nullptr,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return InputKind::File;
    CloseHandle(thread);
    return InputKind::Stream;
}

// Bytes that were in the stream before the program looked count as waiting,
// as they do on a real pipe; so the first look gives the thread a moment to
// read them (or the end of an empty input).
void takeChunk(bool wait) {
    if (readAhead.firstLook) {
        readAhead.firstLook = false;
        if (!readAhead.hasChunk.load(std::memory_order_acquire))
            WaitForSingleObject(readAhead.ready, 50);
    }
    if (!wait && !readAhead.hasChunk.load(std::memory_order_acquire)) return;
    while (!readAhead.hasChunk.load(std::memory_order_acquire))
        WaitForSingleObject(readAhead.ready, INFINITE);
    if (readAhead.size == 0) {
        inputEnded = true;  // the thread has ended
        return;
    }
    std::memcpy(inputBuffer, readAhead.chunk, readAhead.size);
    inputNext = 0;
    inputCount = readAhead.size;
    readAhead.hasChunk.store(false, std::memory_order_release);
    SetEvent(readAhead.taken);
}

bool pipeHasBytes() {
    DWORD available = 0;
    if (PeekNamedPipe(inputHandle, nullptr, 0, nullptr, &available, nullptr))
        return available > 0;
    inputEnded = true;  // ERROR_BROKEN_PIPE: the writer has gone
    return false;
}

void lookAtPipe() {
    if (lookedAtThisTick()) return;
    bool found = pipeHasBytes();
    rememberLook(found);
    if (found) fillInputBuffer();
}

bool redirectedKeyWaiting() {
    if (inputNext < inputCount) return true;
    if (inputEnded) return false;
    switch (inputKind) {
    case InputKind::Pipe: lookAtPipe(); break;
    case InputKind::Stream: takeChunk(false); break;
    default: fillInputBuffer(); break;  // a file: reading does not wait
    }
    return inputNext < inputCount;
}

int32_t readRedirectedKey() {
    if (inputNext >= inputCount && !inputEnded) {
        if (inputKind == InputKind::Stream) {
            takeChunk(true);
        } else {
            fillInputBuffer();
        }
    }
    if (inputNext >= inputCount) return keyEnded;
    return static_cast<unsigned char>(inputBuffer[inputNext++]);
}

// ---- output ----------------------------------------------------------------

bool screenInfo(CONSOLE_SCREEN_BUFFER_INFO& info) {
    win32::flushConsole();
    return outputIsConsole && GetConsoleScreenBufferInfo(outputHandle, &info);
}

void flushConsoleIfOld() {
    if (outputUsed > 0 && GetTickCount() - outputPendingSince >= outputMayWaitMs)
        win32::flushConsole();
}

void setAttribute(WORD attribute) {
    if (SetConsoleTextAttribute(outputHandle, attribute)) attributeChanged = true;
}

}  // namespace

// ---- shared within the layer -------------------------------------------------

namespace win32 {

bool writeAll(HANDLE handle, const char* bytes, std::size_t length) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    while (length > 0) {
        DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        length -= written;
    }
    return true;
}

void setUpConsole() {
    outputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    outputIsConsole = outputHandle != nullptr && outputHandle != INVALID_HANDLE_VALUE &&
                      GetConsoleMode(outputHandle, &mode);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screenInfo(info)) originalAttribute = info.wAttributes;
    // The program's texts are CP850; the console shows them right only in
    // that code page. The user's code page comes back at the end.
    if (outputIsConsole) {
        UINT current = GetConsoleOutputCP();
        if (current != 850 && SetConsoleOutputCP(850)) originalOutputCodePage = current;
    }
    inputHandle = GetStdHandle(STD_INPUT_HANDLE);
    inputKind = kindOf(inputHandle);
    inputEnded = inputKind == InputKind::None;
    std::atexit(restoreConsole);  // for a return from main; exitProcess restores itself
}

void restoreConsole() {
    if (attributeChanged) SetConsoleTextAttribute(outputHandle, originalAttribute);
    if (originalOutputCodePage != 0) SetConsoleOutputCP(originalOutputCodePage);
}

HANDLE standardOutput() {
    if (outputHandle == INVALID_HANDLE_VALUE) return GetStdHandle(STD_OUTPUT_HANDLE);
    return outputHandle;
}

bool outputGoesToConsole() {
    return outputIsConsole;
}

void eraseProgress() {
    if (!progressShown) return;
    progressShown = false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(outputHandle, &info) || info.dwSize.X <= 0) return;
    const COORD start = {0, info.dwCursorPosition.Y};
    DWORD done = 0;
    FillConsoleOutputCharacterA(outputHandle, ' ', static_cast<DWORD>(info.dwSize.X), start, &done);
}

// The buffer is emptied before it is written, so a failure that ends the
// process (and flushes again on its way) does not write it twice.
void flushConsole() {
    if (outputUsed == 0) return;
    flushOpenOutputFiles();  // the console never shows a line the files lack
    EnterCriticalSection(&outputLock.section);
    std::size_t length = outputUsed;
    outputUsed = 0;
    outputBeforeResults = 0;
    bool written = length == 0 || writeAll(standardOutput(), outputBuffer, length);
    DWORD error = GetLastError();
    LeaveCriticalSection(&outputLock.section);
    if (!written) failUnhandled(static_cast<int32_t>(error), "Standardausgabe");
}

void markConsoleForResults() {
    EnterCriticalSection(&outputLock.section);
    outputBeforeResults = outputUsed;
    LeaveCriticalSection(&outputLock.section);
}

void dropConsoleAfterMark() {
    EnterCriticalSection(&outputLock.section);
    if (outputUsed > outputBeforeResults) outputUsed = outputBeforeResults;
    LeaveCriticalSection(&outputLock.section);
}

void flushConsoleQuietly(bool otherThread) {
    if (otherThread) {
        if (!TryEnterCriticalSection(&outputLock.section)) return;
    } else {
        EnterCriticalSection(&outputLock.section);
    }
    std::size_t length = outputUsed;
    outputUsed = 0;
    if (length > 0) writeAll(standardOutput(), outputBuffer, length);
    LeaveCriticalSection(&outputLock.section);
}

}  // namespace win32

// ---- the contract ------------------------------------------------------------

// What was buffered before is written, when old, ahead of the new bytes,
// whose lines in the result files may not be there yet.
void consoleWrite(std::string_view cp850) {
    if (cp850.empty()) return;
    win32::eraseProgress();
    flushConsoleIfOld();
    if (outputUsed + cp850.size() > sizeof outputBuffer) win32::flushConsole();
    if (cp850.size() > sizeof outputBuffer) {
        win32::flushOpenOutputFiles();
        if (!win32::writeAll(win32::standardOutput(), cp850.data(), cp850.size()))
            failUnhandled(static_cast<int32_t>(GetLastError()), "Standardausgabe");
        return;
    }
    EnterCriticalSection(&outputLock.section);
    if (outputUsed == 0) outputPendingSince = GetTickCount();
    std::memcpy(outputBuffer + outputUsed, cp850.data(), cp850.size());
    outputUsed += cp850.size();
    LeaveCriticalSection(&outputLock.section);
}

void consoleClearToEndOfLine() {
    win32::eraseProgress();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screenInfo(info)) return;
    COORD cursor = info.dwCursorPosition;
    if (cursor.X >= info.dwSize.X) return;
    DWORD cells = static_cast<DWORD>(info.dwSize.X - cursor.X);
    DWORD done = 0;
    FillConsoleOutputCharacterA(outputHandle, ' ', cells, cursor, &done);
    FillConsoleOutputAttribute(outputHandle, info.wAttributes, cells, cursor, &done);
}

void consoleBrightText() {
    win32::eraseProgress();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screenInfo(info)) setAttribute(static_cast<WORD>(info.wAttributes | FOREGROUND_INTENSITY));
}

void consoleNormalText() {
    win32::eraseProgress();
    if (!outputIsConsole) return;
    win32::flushConsole();
    setAttribute(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
}

bool consoleProgressDue() {
    if (!outputIsConsole || GetTickCount() - lastProgress < progressIntervalMs) return false;
    lastProgress = GetTickCount();
    return true;
}

// One column less than the window is wide, as on other terminals.
void consoleProgress(std::string_view cp850) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screenInfo(info) || info.dwSize.X < 2) return;
    const SHORT window = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT width = window > 1 && window < info.dwSize.X ? window : info.dwSize.X;
    std::string line(cp850.substr(0, static_cast<std::size_t>(width - 1)));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '_';
    const COORD start = {0, info.dwCursorPosition.Y};
    DWORD done = 0;
    WriteConsoleOutputCharacterA(outputHandle, line.data(), static_cast<DWORD>(line.size()), start, &done);
    const COORD rest = {static_cast<SHORT>(line.size()), info.dwCursorPosition.Y};
    FillConsoleOutputCharacterA(outputHandle, ' ', static_cast<DWORD>(info.dwSize.X - rest.X), rest, &done);
    progressShown = true;
}

bool keyWaiting() {
    flushConsoleIfOld();
    switch (inputKind) {
    case InputKind::Console:
        if (repeatsLeft > 0) return true;
        if (lookedAtThisTick()) return false;
        {
            bool found = consoleKeyWaiting();
            rememberLook(found);
            return found;
        }
    case InputKind::Pipe:
    case InputKind::Stream:
    case InputKind::File:
        return redirectedKeyWaiting();
    case InputKind::None:
        break;
    }
    return false;
}

// Looks anew every time, never trusting an earlier look of this tick: a key
// pressed a moment ago (during the error signal) must be found and dropped.
void discardWaitingKeys() {
    for (;;) {
        lastLookFoundNothing = false;
        if (!keyWaiting()) return;
        readKey();
    }
}

int32_t readKey() {
    win32::flushConsole();
    lastLookFoundNothing = false;  // whatever was looked at is stale now
    switch (inputKind) {
    case InputKind::Console:
        return readConsoleKey();
    case InputKind::Pipe:
    case InputKind::Stream:
    case InputKind::File:
        return readRedirectedKey();
    case InputKind::None:
        break;
    }
    return keyEnded;
}

// The input has ended only once every byte read ahead has been taken.
bool keyInputEnded() {
    bool redirected = inputKind != InputKind::Console && inputKind != InputKind::None;
    if (redirected && !inputEnded && inputNext >= inputCount)
        redirectedKeyWaiting();  // an ended pipe is found out only by looking
    return inputEnded;
}

}  // namespace platform
