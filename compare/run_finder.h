// The runs of the sorted catalogue: neighbours that can be identical (one
// checksum and one size; with /l also two sizes).
#pragma once

#include <cstdint>

#include "catalog/file_table.h"

// Neighbours of one run: one checksum and one size; with /l also two sizes,
// but never an empty file with a non-empty one.
bool entriesMatch(const FileEntry& a, const FileEntry& b);

// The first run of neighbours from position `from` on that entriesMatch
// joins: first..last, at least two entries. false when none is left.
bool nextCandidateRun(int32_t from, int32_t& first, int32_t& last);
