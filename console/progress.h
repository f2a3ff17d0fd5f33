// The progress line of the scan and the comparison: what is done of what,
// with the item in hand. The platform shows it on a terminal (or the Windows
// console) that ZWIL has, a few times a second, and erases it before the
// next line and every wait for a key; nothing of it reaches a file or a
// pipe, so the lines of a run are the same with or without it.
#pragma once

#include <cstdint>

#include "text/text.h"

// A new run: the counts start again.
void resetProgress();

// One step of the scan: the files catalogued so far, whether the step is a
// directory, and its path.
void showScanProgress(int32_t files, bool directory, const Text& path);

// The comparison: the bytes of every candidate run, given before the first.
void beginCompareProgress(uint64_t bytesToCompare);
// A run begins: the bytes of the runs before it, its own, its files and the
// path of its first file.
void showRunProgress(uint64_t bytesBefore, uint64_t runBytes, int32_t files, const Text& firstPath);
// Called by the keyboard poll: during a long run the line moves on with the
// bytes read since the run began (at most the run's own).
void tickProgress();
// No more progress of the comparison (its last run is done).
void endProgress();

// The line itself, for the tests: the scan's and the comparison's.
Text scanProgressLine(int32_t files, uint32_t directories, const Text& path);
Text compareProgressLine(uint64_t done, uint64_t total, int32_t files, const Text& path);
