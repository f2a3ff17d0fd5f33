// The reads of the comparison, done ahead by the reader threads: the sample
// and whole-content hashes and the block comparison of a pair. compare.cpp
// names the plan whose reads it takes next and then takes each read in its
// own order; a read taken is exactly what a single reader would have found
// at that point: its keyboard polls are made, its unhandled failure is
// reported, and where the run waited for a key since a step of it was done,
// the step is done anew.
#pragma once

#include <cstdint>

#include "compare/read_types.h"
#include "compare/run_plan.h"
#include "platform/platform.h"
#include "text/text.h"

// The frame of the comparison: the reads of one comparison, from its
// beginning, where reads for later runs begin to be planned, to its end,
// where every read still in flight is waited for and dropped, however the
// comparison ends. The reads left over of a run are dropped at its end.
class ComparisonReads {
public:
    ComparisonReads();
    ~ComparisonReads();
    ComparisonReads(const ComparisonReads&) = delete;
    ComparisonReads& operator=(const ComparisonReads&) = delete;
};
void beginRun(int32_t first, int32_t last);
void endRun(int32_t last);

// The reads the run will take next are those of the plan's current stage or
// turn, in the order the plan gives them; the plan stays the caller's.
void planReads(const RunPlan& plan);
// The reads of a run compared with /l, named one by one, in the order it
// takes them; a new list replaces what is left of the last plan.
void clearPlan();
// Drops the part of the list that was handed in already, so that a long
// stage can go on planning in windows: what is planned next is added.
void trimPlan();
void planRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request = PrefixRequest());

// Takes one read: its polls, its failure (a close that fails ends the
// process), its result.
// A Segment or Probe read is known by its kind, its file and k, a number the
// caller gives each stage of the file's reads.
CompareRead takeRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request = PrefixRequest());

// Waits for every read of the run handed in and drops it: the keys of the
// Probe reads may go.
void dropRunReads(int32_t first, int32_t last);

// Of the comparison since it began: the reads handed to the readers for
// later runs, and how many of them a run took (the read-ahead's yield).
struct ReadAheadCounts {
    uint64_t handedInAhead = 0;
    uint64_t takenAhead = 0;
    uint64_t blocksInStretches = 0;  // blocks of long pairs read beside each other
};
ReadAheadCounts readAheadCounts();

