// Duplicate detection: runs of neighbours in the sorted catalogue that can be
// identical, and the byte-by-byte comparison of their files.
#pragma once

#include <cstdint>

#include "catalog/file_table.h"

constexpr int32_t compareBlockSize = 5000000;

extern bool mixedLengths;  // set by the driver for /l and /l:<x>

bool entriesMatch(const FileEntry& a, const FileEntry& b);

// Cuts the table into runs and compares each; every group found is handed
// to printGroup.
void findCandidateRuns();
void compareRun(int32_t first, int32_t last);
