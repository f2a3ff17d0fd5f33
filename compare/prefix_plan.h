// What a run compared with /l through prefix hashes reads first, named
// before the run begins, so that the read-ahead can hand it in for a later
// run: the first stretch of every member, then the pairs of each file with
// the first of its size (most files of one size in a /l run are copies,
// and the comparison compares exactly those pairs). The comparison itself
// (compare/prefix_candidates.cpp) starts from the same first stretches.
#pragma once

#include <cstdint>

#include "compare/read_types.h"

// The first read of a member: its first stretch from the start.
constexpr int64_t firstStretch = 4096;
PrefixRequest firstSegment(int32_t index);

// The reads named ahead for the run first..last, one at a time, in the
// order the comparison will want them.
class PrefixGuesses {
public:
    PrefixGuesses(int32_t first, int32_t last);
    int32_t first() const { return first_; }
    // The next read, or false when all were named. The read named last is
    // named again until next() moves on (the caller hands it in once there
    // is room).
    bool peek(ReadKey& key, PrefixRequest& request);
    void next();

private:
    int32_t first_, last_;
    int32_t segment_;   // the next member whose first stretch is named
    int32_t guess_;     // the next member paired with the first of its size
    int32_t sameSize_;  // that first of its size
};
