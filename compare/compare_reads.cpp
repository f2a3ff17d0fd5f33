// The comparison's reads, planned ahead and done by the reader threads.
//
// A read is keyed by its kind and its positions. compare.cpp plans the reads
// of the stage it is in (the samples of a run, its whole-content hashes, the
// pairs of a turn); besides, the reads of later runs that are known before
// any of their results (their samples, or the first turn of a run compared
// pairwise) are handed in ahead, up to half the slots. A read that was
// planned wrongly (a hash collision, a file changed) is dropped unread at the
// end of its run, and one that was not planned is done where it is taken.
//
// Every read is one function for both places: on a reader it counts the
// keyboard polls a single reader would make and keeps its failure; on the
// main thread it polls for real and the failure ends the process at once.
#include "compare/compare_reads.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "catalog/file_table.h"
#include "catalog/run_options.h"
#include "compare/compare.h"
#include "compare/content_hash.h"
#include "console/console.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"

namespace {

constexpr int32_t sampleSize = 4096;
constexpr int32_t chunkSize = readerBufferSize;
constexpr int32_t mostReadsAhead = maxReadsInFlight * 3 / 4;

// One read with what it needs. The paths are those of the catalogue, which
// does not move while the comparison runs; the main thread writes only the
// entries' marks meanwhile, a byte a reader never reads. A read
// is done in steps of at most one block: the hashes and pairs keep their
// files open between the steps and remember where the last step started, so
// that it can be done anew.
struct Read {
    CompareRead found;
    const Text* pathA = nullptr;
    const Text* pathB = nullptr;
    int64_t sizeA = 0, sizeB = 0;  // as catalogued
    platform::FileHandle fileA = 0, fileB = 0;
    bool openA = false, openB = false;
    bool openedInStep = false;  // the last step opened the files
    bool complete = false;      // the outcome is known
    int64_t done = 0;           // bytes of the first file read so far
    uint64_t hash = 0;          // Whole: the hash of those bytes
    int64_t stepDone = 0;       // done and hash before the last step
    uint64_t stepHash = 0;
    int32_t polls = 0;   // keyboard polls of the last step before its outcome
    int32_t error = 0;   // the unhandled failure after them, or 0
    ReadTicket ticket = noReadTicket;
    uint32_t keyWaitsAtHandIn = 0;
    bool ahead = false;
};

// Polls counted on a reader, made on the main thread (after the first skip,
// which a read done anew has made already).
struct Polls {
    bool onMainThread;
    int32_t skip;
    int32_t count;
    void poll() {
        if (onMainThread && count >= skip) pollKeyboard();
        count = count + 1;
    }
};

bool failed(Read& r, int32_t error) {
    if (error != 0 && r.error == 0) r.error = error;
    return error != 0;
}

// A failure ends the read; its files stay open until closeRead.
void fail(Read& r, int32_t error) {
    failed(r, error);
    r.complete = true;
}

bool openFile(Read& r, const Text& path, platform::FileHandle& file, bool& open) {
    int32_t error = platform::tryOpenForReading(path, file);
    open = error == 0;
    if (!open) fail(r, error);
    return open;
}

// The files in the order a single reader closes them, failures kept.
void closeRead(Read& r) {
    if (r.openA && failed(r, platform::tryCloseFile(r.fileA)) && r.openB) {
        platform::tryCloseFile(r.fileB);
        r.openB = false;
    }
    if (r.openB) failed(r, platform::tryCloseFile(r.fileB));
    r.openA = r.openB = false;
}

// For a read nobody takes, or one done anew from its open.
void closeQuietly(Read& r) {
    if (r.openA) platform::tryCloseFile(r.fileA);
    if (r.openB) platform::tryCloseFile(r.fileB);
    r.openA = r.openB = false;
}

// The first key of a file: a hash of its first and its last sampleSize
// bytes, which is all of a file of up to twice that size; and whether the
// file still has its catalogued size as far as the samples show.
void sampleStep(Read& r, ReaderBuffers& buffers, Polls& polls) {
    polls.poll();
    r.complete = true;
    if (!openFile(r, *r.pathA, r.fileA, r.openA)) return;
    const int64_t size = r.sizeA;
    int32_t head = 0;
    if (failed(r, platform::tryReadFile(r.fileA, buffers.a, 2 * sampleSize, head))) return closeRead(r);
    uint64_t hash = hashBlock(0, buffers.a, static_cast<std::size_t>(head));
    r.found.whole = size <= 2 * sampleSize;
    if (r.found.whole) {
        r.found.asCatalogued = head == size;
    } else {
        int32_t tail = 0;
        if (failed(r, platform::tryReadFileAt(r.fileA, buffers.b, sampleSize, size - sampleSize, tail)))
            return closeRead(r);
        hash = hashBlock(hash, buffers.b, static_cast<std::size_t>(tail));
        r.found.asCatalogued = head == 2 * sampleSize && tail == sampleSize;
    }
    r.found.hash = hash;
    closeRead(r);
}

// The second key, for files whose samples agree with two or more others: a
// hash of the whole content, one block a step.
void wholeStep(Read& r, ReaderBuffers& buffers) {
    int32_t inBlock = 0, count = 0;
    do {
        const int32_t want = std::min(chunkSize, compareBlockSize - inBlock);
        if (failed(r, platform::tryReadFileAt(r.fileA, buffers.a, want, r.done, count)))
            return fail(r, 0);
        r.hash = hashBlock(r.hash, buffers.a, static_cast<std::size_t>(count));
        r.done += count;
        inBlock += count;
        if (count < want) {
            r.found.hash = r.hash;
            r.found.asCatalogued = r.done == r.sizeA;
            r.complete = true;
            return;
        }
    } while (inBlock < compareBlockSize);
}

struct BlockCounts {
    int32_t countA;  // bytes of the block in the first file
    int32_t countB;  // bytes of the block in the second, as far as it matters
    bool equal;      // the first countA bytes agree
};

// One block of compareBlockSize bytes of both files from offset `at`, read in
// chunks that stay in the processor's cache while they are compared. The
// outcome is that of reading the whole block of each file and then
// comparing: a second file that ends before the first within the block is
// found even where the two differ earlier in it. Once the first file has
// ended, the second has at least as many bytes and the rest of its block
// cannot change the outcome.
bool compareBlock(Read& r, int64_t at, ReaderBuffers& buffers, BlockCounts& block) {
    block = BlockCounts{0, 0, true};
    bool secondEnded = false;
    while (block.countA < compareBlockSize) {
        int32_t want = std::min(chunkSize, compareBlockSize - block.countA);
        int32_t a = 0, b = 0;
        const int64_t offsetA = at + block.countA, offsetB = at + block.countB;
        if (failed(r, platform::tryReadFileAt(r.fileA, buffers.a, want, offsetA, a))) return false;
        if (!secondEnded && failed(r, platform::tryReadFileAt(r.fileB, buffers.b, want, offsetB, b)))
            return false;
        secondEnded = secondEnded || b < want;
        block.countA += a;
        block.countB += b;
        if (block.countB < block.countA) return true;
        if (block.equal && std::memcmp(buffers.a, buffers.b, static_cast<std::size_t>(a)) != 0)
            block.equal = false;
        if (a < want) break;
    }
    return true;
}

void endPair(Read& r, PairOutcome outcome) {
    r.found.outcome = outcome;
    r.complete = true;
}

// One block of the pair (j, k); once the first file has ended: whether its
// whole content is the start of the second's (for equal sizes: whether the
// files are identical).
void pairStep(Read& r, ReaderBuffers& buffers) {
    BlockCounts block;
    if (!compareBlock(r, r.done, buffers, block)) return endPair(r, PairOutcome::Different);
    if (block.countB < block.countA) return endPair(r, PairOutcome::SecondShorter);
    r.done += block.countA;
    if (!block.equal) return endPair(r, PairOutcome::Different);
    // A short block is the end of the first file: the read of 0 bytes that
    // would follow cannot change the outcome.
    if (block.countA == compareBlockSize) return;
    if (r.done != r.sizeA) return endPair(r, PairOutcome::OtherLength);
    // Only the first file's length of the second was compared: whether the
    // second has grown, and whether the two are one file under two names, is
    // asked only of pairs that matched, off the path of the rest.
    platform::OpenFileFacts a, b;
    if (failed(r, platform::tryOpenFileFacts(r.fileA, a)) || failed(r, platform::tryOpenFileFacts(r.fileB, b)))
        return endPair(r, PairOutcome::Different);
    if (b.size != r.sizeB) return endPair(r, PairOutcome::SecondOtherLength);
    endPair(r, sameFile(a, b) ? PairOutcome::SameFile : PairOutcome::Identical);
}

// One step of the read: its keyboard poll, the open where none was made
// yet, then at most one block. A read done in the step that opened it is
// closed at once; a longer one when it is taken (a step done anew reads from
// the files as they were opened).
void readStep(Read& r, ReaderBuffers& buffers, Polls& polls) {
    r.stepDone = r.done;
    r.stepHash = r.hash;
    r.openedInStep = r.found.kind == ReadKind::Sample || !r.openA;
    if (r.found.kind == ReadKind::Sample) return sampleStep(r, buffers, polls);
    polls.poll();
    if (r.found.kind == ReadKind::Whole) {
        if (r.openedInStep && !openFile(r, *r.pathA, r.fileA, r.openA)) return;
        wholeStep(r, buffers);
    } else {
        if (r.openedInStep &&
            (!openFile(r, *r.pathA, r.fileA, r.openA) || !openFile(r, *r.pathB, r.fileB, r.openB)))
            return closeRead(r);
        pairStep(r, buffers);
    }
    if (r.complete && r.openedInStep) closeRead(r);
}

void readOnReader(void* job, ReaderBuffers& buffers) {
    Read& r = *static_cast<Read*>(job);
    Polls polls{false, 0, 0};
    readStep(r, buffers, polls);
    r.polls = polls.count;
}

// The rest of the read done where it is taken, the first skip polls made
// already; its failure ends the process.
void readHere(Read& r, int32_t skip) {
    Polls polls{true, skip, 0};
    while (!r.complete) readStep(r, mainThreadBuffers(), polls);
    closeRead(r);
    if (r.error != 0) platform::failUnhandled(r.error);
}

void restart(Read& r) {
    closeQuietly(r);
    const ReadKind kind = r.found.kind;
    const int32_t j = r.found.j, k = r.found.k;
    r.found = CompareRead();
    r.found.kind = kind;
    r.found.j = j;
    r.found.k = k;
    r.complete = false;
    r.error = 0;
    r.done = 0;
    r.hash = 0;
}

// The last step again, from where it started: from the open where the step
// opened the files (each step polls before it opens).
void undoStep(Read& r) {
    if (r.openedInStep) return restart(r);
    r.done = r.stepDone;
    r.hash = r.stepHash;
    r.complete = false;
    r.error = 0;
    r.found.outcome = PairOutcome::Different;
}

void prepare(Read& r, ReadKind kind, int32_t j, int32_t k) {
    r.found = CompareRead();
    r.found.kind = kind;
    r.found.j = j;
    r.found.k = k;
    const FileEntry& a = entryAt(j);
    r.pathA = &a.path;
    r.sizeA = a.size.get();
    if (kind == ReadKind::Pair) {
        r.pathB = &entryAt(k).path;
        r.sizeB = entryAt(k).size.get();
    }
    r.openA = r.openB = false;
    r.complete = false;
    r.error = 0;
    r.done = 0;
    r.hash = 0;
    r.ticket = noReadTicket;
}

// ---- the reads handed in ----------------------------------------------------

using Key = ReadKey;

// Reserved when the comparison starts with reader threads; the sort before
// it needs the room.
std::vector<Read> reads;
int32_t freeReads[maxReadsInFlight];
int32_t freeReadCount = 0;
std::vector<int32_t> handedIn;  // the reads in flight, oldest first
int32_t readsAhead = 0;
const RunPlan* currentPlan = nullptr;  // the stage or turn the run takes next
PlanCursor currentCursor;              // how far its reads are handed in
int32_t aheadFrom = 0;  // where the next later run is looked for
ReadAheadCounts counts;

int32_t findRead(ReadKind kind, int32_t j, int32_t k) {
    for (std::size_t i = 0; i < handedIn.size(); ++i) {
        const CompareRead& f = reads[handedIn[i]].found;
        if (f.kind == kind && f.j == j && f.k == k) return static_cast<int32_t>(i);
    }
    return -1;
}

bool roomForRead() { return readHasRoom() && freeReadCount > 0; }

// A read of more than one block keeps its files open from its first block
// until it is taken: these are few at a time, far below the limit of open
// files.
constexpr int32_t mostLongReads = 48;
int32_t longReads = 0;

bool isLong(const Key& key) { return entryAt(key.j).size.get() >= compareBlockSize && key.kind != ReadKind::Sample; }

bool roomFor(const Key& key) { return roomForRead() && (longReads < mostLongReads || !isLong(key)); }

int32_t handIn(const Key& key, bool ahead) {
    freeReadCount = freeReadCount - 1;
    int32_t slot = freeReads[freeReadCount];
    Read& r = reads[slot];
    prepare(r, key.kind, key.j, key.k);
    r.ahead = ahead;
    r.keyWaitsAtHandIn = keyWaits();
    r.ticket = submitRead(readOnReader, &r, !ahead);
    handedIn.push_back(slot);
    if (ahead) {
        readsAhead = readsAhead + 1;
        counts.handedInAhead = counts.handedInAhead + 1;
    }
    if (isLong(key)) longReads = longReads + 1;
    return slot;
}

void waitForReader(Read& r) {
    if (r.ticket == noReadTicket) return;
    awaitRead(r.ticket, pollKeyboard);
    finishRead(r.ticket);
    r.ticket = noReadTicket;
}

// Removes the read at place i of handedIn, once the reader is done with it.
int32_t release(std::size_t i) {
    int32_t slot = handedIn[i];
    handedIn.erase(handedIn.begin() + static_cast<std::ptrdiff_t>(i));
    Read& r = reads[slot];
    waitForReader(r);
    closeQuietly(r);
    if (r.ahead) readsAhead = readsAhead - 1;
    if (isLong(Key{r.found.kind, r.found.j, r.found.k})) longReads = longReads - 1;
    freeReads[freeReadCount] = slot;
    freeReadCount = freeReadCount + 1;
    return slot;
}

// ---- later runs --------------------------------------------------------------
//
// A later run's plan is driven as compareRun drives it: the reads of a stage
// are handed in, and once all of them are read their results decide the next
// stage, up to the first turn of every class (before any pair is compared,
// no file is matched). A guess that compareRun does not take costs its reads
// only; a stage whose reads failed or are only begun (a hash of more than one
// block) ends the guessing.

struct LaterRun {
    RunPlan plan;
    PlanCursor cursor;
    std::vector<int32_t> slots;  // Samples, Wholes: the stage's reads handed in
    bool done = false;
};
std::deque<LaterRun> laterRuns;

// A run this large is not planned ahead: its plan would hold memory beside
// the plan of the run being compared.
constexpr int32_t mostFilesPlannedAhead = 65536;

bool allFinished(const std::vector<int32_t>& slots) {
    for (int32_t slot : slots)
        if (reads[slot].ticket != noReadTicket && !readFinished(reads[slot].ticket)) return false;
    return true;
}

// The stage's results to the plan, in order; false: no guess further.
bool takeStage(LaterRun& run) {
    for (int32_t slot : run.slots) {
        const Read& r = reads[slot];
        const ReadKey key{r.found.kind, r.found.j, r.found.k};
        if (!r.complete || r.error != 0) return false;
        if (!run.plan.takeHash(key, r.found.hash, r.found.whole, r.found.asCatalogued)) break;
    }
    if (run.plan.stage() != PlanStage::Turns) run.plan.advance();
    if (run.plan.stage() == PlanStage::Turns) run.plan.beginTurn(-1, nullptr);
    run.slots.clear();
    run.cursor = PlanCursor();
    return true;
}

// Hands in what fits of a plan's stage from the cursor on; whether all of it
// is handed in.
bool handInStage(const RunPlan& plan, PlanCursor& cursor, bool ahead, std::vector<int32_t>* slots) {
    for (;;) {
        if (ahead && readsAhead >= mostReadsAhead) return false;
        PlanCursor next = cursor;
        Key key;
        if (!plan.nextRead(next, key)) return true;
        const int32_t place = findRead(key.kind, key.j, key.k);
        if (place < 0 && !roomFor(key)) return false;
        cursor = next;
        const int32_t slot = place >= 0 ? handedIn[static_cast<std::size_t>(place)] : handIn(key, ahead);
        if (slots != nullptr) slots->push_back(slot);
    }
}

void moveOn(LaterRun& run) {
    while (!run.done) {
        const bool all = handInStage(run.plan, run.cursor, true, &run.slots);
        if (!all) return;
        if (run.plan.stage() == PlanStage::Turns) {
            run.done = true;
            return;
        }
        if (!allFinished(run.slots)) return;
        if (!takeStage(run)) run.done = true;
    }
}

bool startLaterRun() {
    int32_t first = 0, last = 0;
    do {
        if (!nextCandidateRun(aheadFrom, first, last)) return false;
        aheadFrom = last + 1;
    } while (last - first + 1 > mostFilesPlannedAhead);
    laterRuns.emplace_back();
    laterRuns.back().plan.begin(first, last);
    if (laterRuns.back().plan.stage() == PlanStage::Turns) laterRuns.back().plan.beginTurn(-1, nullptr);
    return true;
}

void handInWhatFits() {
    if (!readAhead()) return;
    if (currentPlan != nullptr) handInStage(*currentPlan, currentCursor, false, nullptr);
    for (LaterRun& run : laterRuns) moveOn(run);
    while (readsAhead < mostReadsAhead && roomForRead() && longReads < mostLongReads && startLaterRun())
        moveOn(laterRuns.back());
    while (!laterRuns.empty() && laterRuns.front().done) laterRuns.pop_front();
}

}  // namespace

ReadAheadCounts readAheadCounts() { return counts; }

void beginComparison() {
    while (!handedIn.empty()) release(handedIn.size() - 1);
    if (readAhead()) reads.resize(static_cast<std::size_t>(maxReadsInFlight));
    handedIn.reserve(maxReadsInFlight);
    freeReadCount = maxReadsInFlight;
    longReads = 0;
    for (int32_t i = 0; i < maxReadsInFlight; ++i) freeReads[i] = maxReadsInFlight - 1 - i;
    aheadFrom = 0;
    laterRuns.clear();
    currentPlan = nullptr;
    counts = ReadAheadCounts();
}

void beginRun(int32_t first, int32_t last) {
    (void)first;
    aheadFrom = std::max(aheadFrom, last + 1);
    // The run's own guesses end: its reads handed in stay to be found.
    while (!laterRuns.empty() && laterRuns.front().plan.first() <= last) laterRuns.pop_front();
    currentPlan = nullptr;
}

void endRun(int32_t last) {
    for (std::size_t i = 0; i < handedIn.size();) {
        if (reads[handedIn[i]].found.j <= last) release(i);
        else ++i;
    }
    currentPlan = nullptr;
    handInWhatFits();
}

void planReads(const RunPlan& plan) {
    currentPlan = &plan;
    currentCursor = PlanCursor();
}

// Takes the read that a reader did or does, step by step in the order a
// single reader reads: each step's polls are made here, and a step during
// which (or before which) the run waited for a key is done anew here, with
// the rest of the read.
CompareRead takeRead(ReadKind kind, int32_t j, int32_t k) {
    static Read here;
    handInWhatFits();
    int32_t place = findRead(kind, j, k);
    if (place < 0) {
        prepare(here, kind, j, k);
        readHere(here, 0);
        return here.found;
    }
    Read& r = reads[handedIn[static_cast<std::size_t>(place)]];
    for (;;) {
        waitForReader(r);
        if (r.keyWaitsAtHandIn != keyWaits()) {
            undoStep(r);
            readHere(r, 0);
            break;
        }
        bool again = false;
        for (int32_t i = 0; i < r.polls && !again; ++i) {
            pollKeyboard();
            if (r.keyWaitsAtHandIn != keyWaits()) {
                undoStep(r);
                readHere(r, i + 1);
                again = true;
            }
        }
        if (again) break;
        if (r.complete) {
            closeRead(r);
            if (r.error != 0) platform::failUnhandled(r.error);
            break;
        }
        r.keyWaitsAtHandIn = keyWaits();
        r.ticket = submitRead(readOnReader, &r, true);
        handInWhatFits();
    }
    here.found = r.found;
    if (r.ahead) counts.takenAhead = counts.takenAhead + 1;
    release(static_cast<std::size_t>(place));
    handInWhatFits();
    return here.found;
}
