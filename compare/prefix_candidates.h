// The comparison of a run found with /l through prefix hashes: which files
// can be the start of which is found from hashes of their prefixes, and only
// those candidates are compared byte by byte. The groups, their originals
// and their order are those of the pairwise turns.
#pragma once

#include <cstdint>

#include "compare/compare_reads.h"

// Compares the run first..last (its marks all 0) and hands every group to
// print (its members in catalogue order, each carrying markToPrint), in the
// order of their originals. false, with nothing printed, when
// a file no longer has its catalogued size, or two files prove to be names
// of one file: then the run is to be compared by the pairwise turns, which
// name the changed file as they meet it and keep a second name out of the
// groups. The marks are
// then left as they were found.
bool comparePrefixRun(int32_t first, int32_t last, void (*print)(const int32_t* members, int32_t count));
