// Linux layer, console: CP850 output (rendered as UTF-8 on a UTF-8
// terminal), terminal controls, keys and tones.
//
// Output is buffered: it is written when the buffer is full, before every
// wait for a key and every sleep, at every end of the process, and otherwise
// once it is 50 ms old (looked at on every write and every keyboard poll), so
// the screen is never visibly behind and a long run makes few write calls.
// The result files' buffers are written first, so the console never shows a
// group line that they do not hold: a full disk ends the run there, and the
// console keeps only what it held before the result files got the bytes that
// failed.
//
// Keys: from a terminal, a lone ESC is ESC and an escape sequence (arrow or
// function key) is one "other key". From a pipe or file every byte is one key,
// and at the end of input no key can come any more. keyWaiting is called once
// per step of the long loops, so it looks at standard input at most about once
// a millisecond and otherwise answers from what it has read already. Keys are
// read from a terminal only while ZWIL has it (readingTerminalKeys); where it
// reads no keys, no key can come, so every pause ends at once.
//
// The progress line is painted on the cursor's line without moving the
// cursor (save cursor, text, clear to end of line, restore cursor), where the
// next line will begin; erasing it clears that whole line. Neither sequence
// occurs in any other output, so what the lines leave on the screen is the
// same with or without it.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/linux/linux_state.h"
#include "text/codepage.h"

namespace {

using namespace platform::linuxlayer;

constexpr uint8_t escape = 0x1B;
constexpr int escapeSequenceWaitMs = 30;
constexpr unsigned callsBetweenClockReads = 16;
constexpr int64_t nanosecondsBetweenChecks = 1000000;
constexpr int64_t nanosecondsOutputMayWait = 50000000;

constexpr int64_t nanosecondsBetweenProgress = 250000000;
constexpr char progressStart[] = "\x1b" "7";
constexpr char progressEnd[] = "\x1b[K\x1b" "8";
constexpr char progressErase[] = "\x1b[2K";

unsigned char keyBuffer[4096];
std::size_t keyStart = 0;
std::size_t keyEnd = 0;
bool inputEnded = false;
unsigned callsSinceClockRead = 0;
int64_t lastCheck = 0;
bool checkedOnce = false;

// The console's output buffer. used is read by the signal handlers, which
// write what is there; the main thread empties it before it writes it.
char outputBuffer[16384];
volatile sig_atomic_t outputUsed = 0;
int64_t outputPendingSince = 0;
// How much of the buffer was there before the result files got the bytes
// they hold in memory: a failed write of theirs keeps only that much.
sig_atomic_t outputBeforeResults = 0;

int64_t now() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The first progress line comes a moment after the start: a short run shows
// none.
int64_t lastProgress = now();

void flushConsoleIfOld(int64_t at) {
    if (outputUsed > 0 && at - outputPendingSince >= nanosecondsOutputMayWait) flushConsole();
}

// What was buffered before is written, when old, ahead of the new bytes: a
// line is written after the lines of the result files that go with it, and
// those of the line being written may not be there yet.
void bufferOutput(const char* bytes, std::size_t length) {
    if (length == 0) return;
    int64_t at = now();
    flushConsoleIfOld(at);
    if (static_cast<std::size_t>(outputUsed) + length > sizeof outputBuffer) flushConsole();
    if (length > sizeof outputBuffer) {
        flushOutputFiles();
        writeAll(STDOUT_FILENO, bytes, length, true);
        return;
    }
    if (outputUsed == 0) outputPendingSince = at;
    std::memcpy(outputBuffer + outputUsed, bytes, length);
    outputUsed = static_cast<sig_atomic_t>(outputUsed + static_cast<sig_atomic_t>(length));
}

// Before anything else is written: the line the progress held is cleared.
void eraseProgress() {
    if (!console.progressShown) return;
    console.progressShown = 0;
    bufferOutput(progressErase, sizeof progressErase - 1);
}

// The terminal is ZWIL's while ZWIL is in its foreground process group; a
// terminal that is not its controlling one has no such group for it.
bool terminalIsOurs() { return console.outputIsTerminal && tcgetpgrp(STDOUT_FILENO) == getpgrp(); }

std::size_t screenColumns() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return 80;
    return size.ws_col;
}

// From a terminal only while ZWIL has it; a pipe or file always.
bool keysReadable() {
    return !inputEnded && (!console.inputIsTerminal || console.readingTerminalKeys);
}

bool bufferEmpty() { return keyStart == keyEnd; }

// Reads what standard input has, waiting at most timeoutMs (-1: until
// something comes). Returns whether bytes arrived; false also when a signal
// came meanwhile (the caller looks again whether keys may still be read).
bool fillKeys(int timeoutMs) {
    if (!keysReadable()) return false;
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !keysReadable()) return false;
    if (keyStart == keyEnd) keyStart = keyEnd = 0;
    ssize_t n = ::read(STDIN_FILENO, keyBuffer + keyEnd, sizeof keyBuffer - keyEnd);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) inputEnded = true;
        return false;
    }
    keyEnd += static_cast<std::size_t>(n);
    return true;
}

// Whether the keyboard poll may look at standard input now: at most once a
// millisecond, reading the clock only every sixteenth call. The buffered
// output is looked at on the same clock.
bool timeToCheck() {
    if (checkedOnce && ++callsSinceClockRead < callsBetweenClockReads) return false;
    callsSinceClockRead = 0;
    int64_t at = now();
    flushConsoleIfOld(at);
    if (checkedOnce && at - lastCheck < nanosecondsBetweenChecks) return false;
    checkedOnce = true;
    lastCheck = at;
    return true;
}

unsigned char takeByte() { return keyBuffer[keyStart++]; }

bool nextByteWithin(int timeoutMs) { return !bufferEmpty() || fillKeys(timeoutMs); }

// After an ESC from a terminal: the rest of an escape sequence, if one
// follows at once. CSI sequences end with a byte from 0x40 to 0x7E.
int32_t finishEscape() {
    if (!nextByteWithin(escapeSequenceWaitMs)) return escape;
    unsigned char first = takeByte();
    if (first == '[') {
        while (nextByteWithin(escapeSequenceWaitMs)) {
            unsigned char c = takeByte();
            if (c >= 0x40 && c <= 0x7E) break;
        }
    } else if (first == 'O') {
        if (nextByteWithin(escapeSequenceWaitMs)) takeByte();
    }
    return platform::keyOther;
}

// There is no speaker. On a terminal the tone keeps its time, and a long one
// rings the terminal's bell once; to a file or pipe nobody hears it, so
// nothing is written and nothing waited for.
void silentFor(uint16_t milliseconds) {
    if (!console.outputIsTerminal) return;
    if (milliseconds >= 100) bufferOutput("\a", 1);
    platform::sleepMilliseconds(milliseconds);
}

}  // namespace

namespace platform::linuxlayer {

void flushConsole() {
    if (outputUsed == 0) return;
    flushOutputFiles();
    std::size_t length = static_cast<std::size_t>(outputUsed);
    outputUsed = 0;
    outputBeforeResults = 0;
    if (length > 0) writeAll(STDOUT_FILENO, outputBuffer, length, true);
}

void markConsoleForResults() { outputBeforeResults = outputUsed; }

void dropConsoleAfterMark() {
    if (outputUsed > outputBeforeResults) outputUsed = outputBeforeResults;
}

void flushConsoleFromSignal() {
    std::size_t length = static_cast<std::size_t>(outputUsed);
    outputUsed = 0;
    if (length > 0) writeAll(STDOUT_FILENO, outputBuffer, length, false);
    if (console.progressShown) {
        console.progressShown = 0;
        writeAll(STDOUT_FILENO, progressErase, sizeof progressErase - 1, false);
    }
}

void finishConsole() {
    eraseProgress();
    flushConsole();
}

}  // namespace platform::linuxlayer

namespace platform {

namespace {

void bufferRendered(std::string_view cp850) {
    if (!console.renderUtf8) {
        bufferOutput(cp850.data(), cp850.size());
        return;
    }
    std::string utf8;
    utf8.reserve(cp850.size() * 3);
    for (char c : cp850) appendUtf8(utf8, oemToUnicode(static_cast<uint8_t>(c)));
    bufferOutput(utf8.data(), utf8.size());
}

}  // namespace

void consoleWrite(std::string_view cp850) {
    if (cp850.empty()) return;
    eraseProgress();
    bufferRendered(cp850);
}

void consoleWriteBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    eraseProgress();
    bufferOutput(bytes.data(), bytes.size());
}

void consoleClearToEndOfLine() {
    eraseProgress();
    if (console.outputIsTerminal) bufferOutput("\x1b[K", 3);
}

void consoleBrightText() {
    eraseProgress();
    if (console.outputIsTerminal) bufferOutput("\x1b[1m", 4);
}

void consoleNormalText() {
    eraseProgress();
    if (console.outputIsTerminal) bufferOutput("\x1b[0m", 4);
}

bool consoleProgressDue() {
    if (!console.outputIsTerminal) return false;
    int64_t at = now();
    if (at - lastProgress < nanosecondsBetweenProgress) return false;
    lastProgress = at;
    return terminalIsOurs();
}

// One column less than the screen has: a line that filled it would wrap on
// some terminals, and the restored cursor would stand on the wrong line.
void consoleProgress(std::string_view cp850) {
    if (!terminalIsOurs()) return;
    std::string line;
    for (char c : cp850.substr(0, screenColumns() - 1))
        line += static_cast<uint8_t>(c) < 0x20 ? '_' : c;
    bufferOutput(progressStart, sizeof progressStart - 1);
    bufferRendered(line);
    bufferOutput(progressEnd, sizeof progressEnd - 1);
    console.progressShown = 1;
    flushConsole();
}

// The kernel's count of the bytes the process's read calls delivered; 0
// without /proc.
uint64_t bytesReadSoFar() {
    int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* field = std::strstr(text, "rchar: ");
    if (field == nullptr) return 0;
    uint64_t value = 0;
    for (const char* c = field + 7; *c >= '0' && *c <= '9'; ++c)
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    return value;
}

bool keyWaiting() {
    bool check = timeToCheck();
    if (!bufferEmpty()) return true;
    if (!check) return false;
    return fillKeys(0);
}

// Unlike keyWaiting, never throttled: a key pressed a moment ago (during the
// error signal) must be found and dropped.
void discardWaitingKeys() {
    keyStart = keyEnd = 0;
    while (fillKeys(0)) keyStart = keyEnd = 0;
}

int32_t readKey() {
    flushConsole();
    while (bufferEmpty()) {
        if (!keysReadable()) return keyEnded;
        fillKeys(-1);
    }
    unsigned char c = takeByte();
    if (c == escape && console.inputIsTerminal) return finishEscape();
    return c;
}

bool keyInputEnded() { return bufferEmpty() && !keysReadable(); }

void osBeep(uint16_t, uint16_t milliseconds) { silentFor(milliseconds); }

void speakerTone(uint16_t, uint16_t milliseconds) { silentFor(milliseconds); }

}  // namespace platform
