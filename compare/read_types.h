// What a read of the comparison is and what it finds: the kinds of read,
// the key a read is known by, what a stretch of a /l run asks for, and the
// outcome a read hands back. Every part of the comparison speaks these
// types; none of them does anything.
#pragma once

#include <cstdint>

#include "compare/prefix_hash.h"
#include "platform/platform.h"

// No read takes more than a block of each file at once, so that the keys
// are polled at least once a block. What follows from it is derived here.
constexpr int32_t compareBlockSize = 5000000;

// The largest power of two within a block (4 MiB): the longest stretch a /l
// run reads at once, a multiple of every prefix chunk.
constexpr int64_t blockPowerOfTwo = [] {
    int64_t p = 1;
    while (2 * p <= compareBlockSize) p = 2 * p;
    return p;
}();
static_assert(blockPowerOfTwo <= compareBlockSize && 2 * blockPowerOfTwo > compareBlockSize);
static_assert(blockPowerOfTwo % prefixChunk == 0, "a stretch ends on a prefix chunk");

// A read of a quarter of that or more (1 MiB) wakes a reader of its own: it
// takes long enough that a reader woken for it does not sleep again at once.
constexpr int64_t heavyReadBytes = blockPowerOfTwo / 4;
static_assert(heavyReadBytes > 2 * 4096, "a sample is never heavy");
static_assert(heavyReadBytes < compareBlockSize, "a whole block is heavy");

// What a reader's task of a pair or a whole-content hash reads at most:
// about 40 MB, tens of milliseconds from the cache, so that a pair read
// ahead is read far ahead while a pause still stops the readers soon.
constexpr int64_t bytesPerTask = 40000000;
constexpr int32_t blocksPerTask = static_cast<int32_t>(bytesPerTask / compareBlockSize);
// The further blocks of a long pair go in stretches of a quarter task, and
// two tasks' worth of them are in flight at once.
constexpr int32_t blocksPerStretch = blocksPerTask / 4;
constexpr int32_t stretchesInFlight = 2 * blocksPerTask / blocksPerStretch;
static_assert(blocksPerTask >= 1 && blocksPerStretch >= 1);
static_assert(blocksPerStretch * stretchesInFlight == 2 * blocksPerTask);
static_assert(int64_t{blocksPerTask} * compareBlockSize <= bytesPerTask);

// Segment and Probe are the reads of a run compared with /l
// (compare/prefix_candidates.cpp): a stretch of a file read from a multiple
// of prefixChunk with the prefix hash there, and the same stretch read again
// to look for the first key it matches.
enum class ReadKind : uint8_t { Sample, Whole, Pair, Segment, Probe };

struct ReadKey {
    ReadKind kind;
    int32_t j;  // the file (Sample, Whole) or the pair's first file
    int32_t k;  // the pair's second file
};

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
    // A reader opened the files, ahead of the read's turn: a file found
    // identical is looked at again before its group is written (lookAgain).
    bool readAhead = false;
};

