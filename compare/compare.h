// Duplicate detection: runs of neighbours in the sorted catalogue that can be
// identical, and the byte-by-byte comparison of their files.
#pragma once

#include <cstdint>

#include "compare/run_finder.h"
#include "compare/run_plan.h"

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
