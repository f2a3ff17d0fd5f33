// Messages, tones, the wait for a key and the keyboard poll.
#include "console/console.h"

#include <string>

#include "text/codepage.h"

#include "console/progress.h"
#include "platform/platform.h"

// The literal is split after \x81 because a hex escape takes in every hex digit that follows, and
// the "c" of "cken" is one.
const char pausePrompt[] = "Bitte Taste dr\x81" "cken..";

namespace {

constexpr int32_t keySpace = 32;
constexpr int32_t keyEscape = 27;

void (*abortCleanup)() = nullptr;
void (*stepPollObserver)(uint64_t) = nullptr;
void (*waitPollObserver)(uint64_t) = nullptr;
uint32_t keyWaitCount = 0;
// Advanced by pollKeyboard alone; a poll made while waiting reads it but leaves it as it is.
uint64_t stepPolls = 0;

void clearLine() {
    platform::consoleWrite("\r");
    platform::consoleClearToEndOfLine();
}

// ESC ends the run with exit code 0 and the ok signal. During a pause the prompt stands on the
// current line without a line end, so it is erased first.
[[noreturn]] void abortRun(bool paused) {
    if (paused) clearLine();
    if (abortCleanup != nullptr) abortCleanup();
    showFinalMessage(true, 0, 1, "Abbruch!");
}

}  // namespace

void setAbortCleanup(void (*cleanup)()) { abortCleanup = cleanup; }

uint32_t keyWaits() { return keyWaitCount; }

namespace {

bool utf8FromHere = false;

void writeConsole(std::string_view cp850) {
    if (!utf8FromHere) return platform::consoleWrite(cp850);
    std::string utf8;
    utf8.reserve(cp850.size() + 16);
    // Dropping each CR turns the "\r\n" of writeLineEnd into a bare LF.
    for (char c : cp850)
        if (c != '\r') appendUtf8(utf8, oemToUnicode(static_cast<uint8_t>(c)));
    platform::consoleWriteBytes(utf8);
}

}  // namespace

void writeUtf8FromHere(bool utf8) { utf8FromHere = utf8; }

void writeText(std::string_view text) { writeConsole(text); }

void writeLineEnd() { writeConsole("\r\n"); }

void writeLine(std::string_view text) { writeConsole(Line(text).view()); }

// A pause ignores exitCode and returns to the caller. Its prompt gets no line end, so that
// clearLine can wipe it once a key has come.
void showMessage(MessageKind kind, bool ok, uint8_t exitCode, uint8_t leadingLineEnds,
                 const Text& text) {
    for (unsigned i = 0; i < leadingLineEnds; ++i) writeLineEnd();
    if (!text.empty()) writeLine(text.view());
    if (kind == MessageKind::Pause) {
        if (!text.empty()) writeLineEnd();
        writeText(pausePrompt);
        playSignal(ok);
        waitForKey();
        clearLine();
        return;
    }
    playSignal(ok);
    if (kind == MessageKind::Terminate) platform::exitProcess(exitCode);
}

// showMessage also returns for other kinds and so is not [[noreturn]]; the second exit keeps this
// function's own promise.
void showFinalMessage(bool ok, uint8_t exitCode, uint8_t leadingLineEnds, const Text& text) {
    showMessage(MessageKind::Terminate, ok, exitCode, leadingLineEnds, text);
    platform::exitProcess(exitCode);  // not reached
}

void playSignal(bool ok) {
    if (ok) {
        playTone(1000, 100);
        return;
    }
    uint16_t frequency = 70;
    // Falls in steps of 3 from 70 to 40, eleven short tones; the loop leaves 37, which is then
    // held for 300 ms.
    while (frequency >= 40) {
        playTone(frequency, 30);
        frequency = static_cast<uint16_t>(frequency - 3);
    }
    playTone(frequency, 300);
}

void playTone(uint16_t frequency, uint16_t milliseconds) {
    if (platform::environmentVariable("OS") == "Windows_NT")
        platform::osBeep(frequency, milliseconds);
    else
        platform::speakerTone(frequency, milliseconds);
}

void waitForKey() {
    keyWaitCount = keyWaitCount + 1;
    // Keys typed before the prompt are thrown away, so that they cannot answer it unseen.
    platform::discardWaitingKeys();
    platform::readKey();
}

void setStepPollObserver(void (*observer)(uint64_t poll)) {
    stepPollObserver = observer;
    stepPolls = 0;
}

void setWaitPollObserver(void (*observer)(uint64_t stepPollsBefore)) { waitPollObserver = observer; }

namespace {

// The look at the keys of both polls. The waits of a long read come here
// too: the progress line moves on there.
void lookAtKeys() {
    tickProgress();
    bool paused = false;
    // Unpaused, one look takes at most one key and returns. Paused, it loops with a sleep of 1 ms
    // until Space, ESC or the end of input, and other keys are read and dropped.
    for (;;) {
        if (platform::keyWaiting()) {
            int32_t key = platform::readKey();
            if (key == keySpace) {
                if (paused) {
                    clearLine();
                } else {
                    writeText(pausePrompt);
                    // Counted when a pause begins, not when it ends, so one pause is one wait.
                    keyWaitCount = keyWaitCount + 1;
                }
                paused = !paused;
            } else if (key == keyEscape) {
                abortRun(paused);
            }
        } else if (paused && platform::keyInputEnded()) {
            // No key can come any more: the pause ends as if Space had been
            // pressed, so a run whose input has ended never hangs.
            clearLine();
            paused = false;
        }
        if (!paused) return;
        platform::sleepMilliseconds(1);
    }
}

}  // namespace

void pollKeyboard() {
    // Raised before the observer is called, so the first poll after a reset is number 1.
    stepPolls = stepPolls + 1;
    if (stepPollObserver != nullptr) stepPollObserver(stepPolls);
    lookAtKeys();
}

void pollKeyboardWhileWaiting() {
    if (waitPollObserver != nullptr) waitPollObserver(stepPolls);
    lookAtKeys();
}
