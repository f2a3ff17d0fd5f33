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

// How a run of files of one size is compared. Pairwise gives every first
// file its turn against every later file not yet matched. Grouped first reads
// each file once and sorts the run into classes by a hash of the content, then
// gives the same turns within each class only: since identity is an
// equivalence, it finds the same groups with the same originals, in the same
// order. Runs found with /l, and runs of two, are always compared pairwise.
enum class ComparisonMethod { Pairwise, Grouped };
void setComparisonMethod(ComparisonMethod method);
