// Console services shared by every phase: messages that end the run or wait
// for a key, the two acoustic signals, and the keyboard poll of the long
// loops. This is the layer every phase reports through: it depends on text/
// and platform/ only; what an abort must clean up is handed in by the
// driver.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

enum class MessageKind : uint8_t { Terminate = 1, Pause = 3 };

extern const char pausePrompt[];  // "Bitte Taste drücken.." in CP850

// Writes leadingLineEnds line ends, the text with a line end (if not empty),
// then pauses for a key or sounds the signal and, for Terminate, ends the
// process with exitCode.
void showMessage(MessageKind kind, bool ok, uint8_t exitCode, uint8_t leadingLineEnds,
                 const Text& text);
[[noreturn]] void showFinalMessage(bool ok, uint8_t exitCode, uint8_t leadingLineEnds,
                                   const Text& text);

void playSignal(bool ok);
void playTone(uint16_t frequency, uint16_t milliseconds);
void waitForKey();

// Space pauses and resumes, ESC aborts ("Abbruch!"), every other key is
// swallowed. Unpaused and with no key waiting it returns at once.
// pollKeyboard is a step of the work: the long loops call it once per step,
// and a reader's steps are polled where the main thread takes them, so a run
// makes the same polls in the same order with any number of readers.
// pollKeyboardWhileWaiting is the same look at the keys, made about every
// millisecond while the main thread waits for a reader: it is no step, and
// how often it comes depends on the readers' speed.
void pollKeyboard();
void pollKeyboardWhileWaiting();

// Called at every step poll before the keys are looked at, with the number
// of the poll in the run (from 1); the in-memory tests press keys and
// change the tree there. Nothing is wired in the program.
void setStepPollObserver(void (*observer)(uint64_t poll));
// Called at every poll made while the main thread waits (for a reader, for
// a descriptor), before the keys are looked at, with the number of step
// polls made so far; the in-memory tests press keys there too.
void setWaitPollObserver(void (*observer)(uint64_t stepPollsBefore));

// How often the run has waited for a key so far (a pause by Space, a
// prompt). What the readers found before a wait is read anew after it, so
// that a file changed meanwhile is seen as a single reader would see it.
uint32_t keyWaits();

// Called by the abort before "Abbruch!" is written (the driver wires the
// discarding of the result files here).
void setAbortCleanup(void (*cleanup)());

// From here on the console gets UTF-8 with LF line ends, wherever it
// leads: the Linux conventions of --help and --version, whose text a pipe
// hands to grep or less. Until then CP850 as the platform writes it.
void writeUtf8FromHere(bool utf8 = true);

// Console output of whole texts and lines.
void writeText(std::string_view text);
void writeLine(std::string_view text);
void writeLineEnd();
