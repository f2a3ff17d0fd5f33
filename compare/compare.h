// Duplicate detection: runs of neighbours in the sorted catalogue that can be
// identical, and the byte-by-byte comparison of their files.
#pragma once

#include <cstdint>

#include "catalog/file_table.h"
#include "platform/platform.h"

constexpr int32_t compareBlockSize = 5000000;

// Neighbours of one run: one checksum and one size; with /l also two sizes,
// but never an empty file with a non-empty one.
bool entriesMatch(const FileEntry& a, const FileEntry& b);

// The first run of neighbours from position `from` on that entriesMatch
// joins: first..last, at least two entries. false when none is left.
bool nextCandidateRun(int32_t from, int32_t& first, int32_t& last);

// Where the groups go: the driver wires the result files here (the
// comparison knows nothing of them). printGroupAlong gets every group of a
// turn as its original and the way to the next position that can hold a
// member (the members carry markToPrint; -1 ends the way), so that a group
// costs its class, not its run; printGroupOf gets a group of a /l run as
// the list of its members. printLeftOut names a file that the comparison
// left out, once: it changed since the scan, or can no longer be read.
struct GroupPrinter {
    void (*printGroupAlong)(int32_t first, int32_t (*next)(int32_t));
    void (*printGroupOf)(const int32_t* members, int32_t count);
    void (*printLeftOut)(int32_t index, bool changed);
};
void setGroupPrinter(const GroupPrinter& printer);

// Cuts the table into runs and compares each; every group found is handed
// to the group printer.
void findCandidateRuns();
void compareRun(int32_t first, int32_t last);

// How a run is compared. Pairwise gives every first file its turn against
// every later file not yet matched. Grouped, for a run of files of one size,
// first reads each file once and sorts the run into classes by a hash of the
// content, then gives the same turns within each class only: since identity
// is an equivalence, it finds the same groups with the same originals, in the
// same order; a run of five or more found with /l is compared through
// prefix hashes (compare/prefix_candidates.h), with the same outcome. Runs
// of two are always compared pairwise, and so are /l runs of up to four.
enum class ComparisonMethod { Pairwise, Grouped };
void setComparisonMethod(ComparisonMethod method);
