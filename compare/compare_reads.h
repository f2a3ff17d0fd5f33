// The reads of the comparison, done ahead by the reader threads: the sample
// and whole-content hashes and the block comparison of a pair. compare.cpp
// names the plan whose reads it takes next and then takes each read in its
// own order; a read taken is exactly what a single reader would have found
// at that point: its keyboard polls are made, its unhandled failure is
// reported, and where the run waited for a key since a step of it was done,
// the step is done anew.
#pragma once

#include <cstdint>

#include "compare/prefix_hash.h"
#include "compare/run_plan.h"
#include "platform/platform.h"
#include "text/text.h"

// What a Segment or Probe read needs beside its file: the bytes from..to
// (to is at most from + compareBlockSize, and the file's size where it ends
// sooner), the prefix hash at from, and for a Probe the keys to look for
// (after < length <= to), which stay unchanged until the read is taken.
struct PrefixRequest {
    int64_t from = 0, to = 0;
    uint32_t seed = 0;
    int64_t after = 0;
    PrefixKeys keys;
};

enum class PairOutcome : uint8_t {
    Different,      // a byte differs
    Identical,      // the first file's content is the start of the second's
    SameFile,       // identical, but two names of one file
    FirstLeftOut,   // the first file is no longer the one catalogued (leftOut says why)
    SecondLeftOut,  // the second is not
};

// Why a file is left out of its run: it is no longer the file catalogued
// (another file, a link or no regular file at its name, or another size, at
// its open or at the end of its read), or it can no longer be opened or
// read.
enum class LeftOut : uint8_t { No, Changed, Unreadable };

struct CompareRead {
    ReadKind kind = ReadKind::Sample;
    int32_t j = 0;  // the file (Sample, Whole) or the pair's first file
    int32_t k = 0;  // the pair's second file
    // What was found.
    uint64_t hash = 0;          // Sample, Whole
    bool whole = false;         // Sample: the samples cover the whole file
    // Sample, Whole, Segment, Probe: the file is still the one catalogued,
    // with its catalogued size; else leftOut says why not.
    bool asCatalogued = false;
    LeftOut leftOut = LeftOut::No;  // also the file a Pair's outcome names
    // Segment: the prefix hash at `to` in hash. Probe: the member of the
    // first key matched.
    bool matched = false;
    int32_t matchedMember = 0;
    PairOutcome outcome = PairOutcome::Different;
    platform::OpenFileFacts second;  // Pair, Identical: the second file as opened
};

// The frame of the comparison: reads for later runs are planned from
// beginComparison on; the reads left over of a run are dropped at its end.
void beginComparison();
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
};
ReadAheadCounts readAheadCounts();

