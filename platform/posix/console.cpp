// POSIX layer, console: CP850 output (rendered as UTF-8 on a UTF-8
// terminal), terminal controls, keys and tones.
//
// Keys: from a terminal, a lone ESC is ESC and an escape sequence (arrow or
// function key) is one "other key". From a pipe or file every byte is one key,
// and at the end of input no key can come any more. keyWaiting is called once
// per step of the long loops, so it looks at standard input at most about once
// a millisecond and otherwise answers from what it has read already.
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_state.h"
#include "text/codepage.h"

namespace {

using namespace platform::posix;

constexpr uint8_t escape = 0x1B;
constexpr int escapeSequenceWaitMs = 30;
constexpr unsigned callsBetweenClockReads = 16;
constexpr long nanosecondsBetweenChecks = 1000000;

unsigned char keyBuffer[4096];
std::size_t keyStart = 0;
std::size_t keyEnd = 0;
bool inputEnded = false;
unsigned callsSinceClockRead = 0;
struct timespec lastCheck {};
bool checkedOnce = false;

bool bufferEmpty() { return keyStart == keyEnd; }

// Reads what standard input has, waiting at most timeoutMs (-1: until
// something comes). Returns whether bytes arrived.
bool fillKeys(int timeoutMs) {
    if (inputEnded) return false;
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    if (keyStart == keyEnd) keyStart = keyEnd = 0;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, keyBuffer + keyEnd, sizeof keyBuffer - keyEnd);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n == 0 || errno != EAGAIN) inputEnded = true;
        return false;
    }
    keyEnd += static_cast<std::size_t>(n);
    return true;
}

bool timeToCheck() {
    if (!checkedOnce) return true;
    if (++callsSinceClockRead < callsBetweenClockReads) return false;
    callsSinceClockRead = 0;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - lastCheck.tv_sec) * 1000000000L + (now.tv_nsec - lastCheck.tv_nsec);
    return elapsed >= nanosecondsBetweenChecks;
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

void silentFor(uint16_t milliseconds, bool audible) {
    // There is no speaker: the tone keeps its time, and a long one rings the
    // terminal's bell once.
    if (audible && milliseconds >= 100 && console.outputIsTerminal)
        writeAll(STDOUT_FILENO, "\a", 1, true);
    platform::sleepMilliseconds(milliseconds);
}

}  // namespace

namespace platform {

void consoleWrite(std::string_view cp850) {
    if (!console.renderUtf8) {
        writeAll(STDOUT_FILENO, cp850.data(), cp850.size(), true);
        return;
    }
    std::string utf8;
    utf8.reserve(cp850.size() * 2);
    for (char c : cp850) appendUtf8(utf8, oemToUnicode(static_cast<uint8_t>(c)));
    writeAll(STDOUT_FILENO, utf8.data(), utf8.size(), true);
}

void consoleClearToEndOfLine() {
    if (console.outputIsTerminal) writeAll(STDOUT_FILENO, "\x1b[K", 3, true);
}

void consoleBrightText() {
    if (console.outputIsTerminal) writeAll(STDOUT_FILENO, "\x1b[1m", 4, true);
}

void consoleNormalText() {
    if (console.outputIsTerminal) writeAll(STDOUT_FILENO, "\x1b[0m", 4, true);
}

bool keyWaiting() {
    if (!bufferEmpty()) return true;
    if (inputEnded || !timeToCheck()) return false;
    checkedOnce = true;
    clock_gettime(CLOCK_MONOTONIC, &lastCheck);
    return fillKeys(0);
}

int32_t readKey() {
    while (bufferEmpty()) {
        if (inputEnded) return keyEnded;
        fillKeys(-1);
    }
    unsigned char c = takeByte();
    if (c == escape && console.inputIsTerminal) return finishEscape();
    return c;
}

bool keyInputEnded() { return inputEnded && bufferEmpty(); }

void osBeep(uint16_t, uint16_t milliseconds) { silentFor(milliseconds, true); }

void speakerTone(uint16_t, uint16_t milliseconds) { silentFor(milliseconds, true); }

}  // namespace platform
