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
#include "compare/prefix_candidates.h"
#include "console/console.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"

namespace {

constexpr int32_t sampleSize = 4096;
constexpr int32_t chunkSize = readerBufferSize;
constexpr int32_t mostReadsAhead = maxReadsInFlight * 3 / 4;

// One read with what it needs, copied from the catalogue when it is handed
// in (the main thread goes on changing the entries' marks meanwhile).
struct Read {
    CompareRead found;
    PrefixRequest request;
    Text pathA, pathB;
    int64_t sizeA = 0, sizeB = 0;  // as catalogued
    int32_t polls = 0;   // keyboard polls before the outcome
    int32_t error = 0;   // the unhandled failure after them, or 0
    ReadTicket ticket = 0;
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

// A file of a pair or a hash that is open; closed once, its failure kept.
void closeKept(Read& r, platform::FileHandle file) { failed(r, platform::tryCloseFile(file)); }

// The first key of a file: a hash of its first and its last sampleSize
// bytes, which is all of a file of up to twice that size; and whether the
// file still has its catalogued size as far as the samples show.
void readSample(Read& r, ReaderBuffers& buffers, Polls& polls) {
    polls.poll();
    platform::FileHandle file = 0;
    if (failed(r, platform::tryOpenForReading(r.pathA, file))) return;
    const int64_t size = r.sizeA;
    int32_t head = 0;
    if (failed(r, platform::tryReadFile(file, buffers.a, 2 * sampleSize, head))) return closeKept(r, file);
    uint64_t hash = hashBlock(0, buffers.a, static_cast<std::size_t>(head));
    r.found.whole = size <= 2 * sampleSize;
    if (r.found.whole) {
        r.found.asCatalogued = head == size;
    } else {
        int32_t tail = 0;
        if (failed(r, platform::tryReadFileAt(file, buffers.b, sampleSize, size - sampleSize, tail)))
            return closeKept(r, file);
        hash = hashBlock(hash, buffers.b, static_cast<std::size_t>(tail));
        r.found.asCatalogued = head == 2 * sampleSize && tail == sampleSize;
    }
    r.found.hash = hash;
    closeKept(r, file);
}

// The second key, for files whose samples agree with two or more others: a
// hash of the whole content.
void readWhole(Read& r, ReaderBuffers& buffers, Polls& polls) {
    platform::FileHandle file = 0;
    if (failed(r, platform::tryOpenForReading(r.pathA, file))) return;
    uint64_t hash = 0;
    int64_t total = 0;
    int32_t count = 0;
    do {
        polls.poll();
        if (failed(r, platform::tryReadFile(file, buffers.a, chunkSize, count))) return closeKept(r, file);
        hash = hashBlock(hash, buffers.a, static_cast<std::size_t>(count));
        total += count;
    } while (count == chunkSize);
    r.found.hash = hash;
    r.found.asCatalogued = total == r.sizeA;
    closeKept(r, file);
}

// A stretch of a file read with its prefix hash: a Segment gives the hash at
// its end, a Probe the first key whose length it reaches with that key's
// hash. Either reads only while the file has its catalogued size.
void readPrefix(Read& r, ReaderBuffers& buffers, Polls& polls) {
    const PrefixRequest& q = r.request;
    const bool probe = r.found.kind == ReadKind::Probe;
    platform::FileHandle file = 0;
    if (failed(r, platform::tryOpenForReading(r.pathA, file))) return;
    platform::OpenFileFacts facts;
    if (failed(r, platform::tryOpenFileFacts(file, facts))) return closeKept(r, file);
    PrefixHasher hasher(q.from, q.seed);
    if (probe) hasher.watch(q.keys, q.after, q.to);
    bool sized = facts.size == r.sizeA;
    while (sized && hasher.position() < q.to && !(probe && hasher.watchDone())) {
        polls.poll();
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(chunkSize, q.to - hasher.position()));
        int32_t got = 0;
        if (failed(r, platform::tryReadFileAt(file, buffers.a, want, hasher.position(), got)))
            return closeKept(r, file);
        hasher.add(buffers.a, static_cast<std::size_t>(got));
        sized = got == want;
    }
    r.found.asCatalogued = sized;
    r.found.hash = hasher.value();
    r.found.matched = probe && hasher.found();
    if (r.found.matched) r.found.matchedMember = hasher.matchedMember();
    closeKept(r, file);
}

struct BlockCounts {
    int32_t countA;  // bytes of the block in the first file
    int32_t countB;  // bytes of the block in the second, as far as it matters
    bool equal;      // the first countA bytes agree
};

// One block of compareBlockSize bytes of both files, read in chunks that stay
// in the processor's cache while they are compared. The outcome is that of
// reading the whole block of each file and then comparing: a second file that
// ends before the first within the block is found even where the two differ
// earlier in it. Once the first file has ended, the second has at least as
// many bytes and the rest of its block cannot change the outcome.
bool compareBlock(Read& r, platform::FileHandle first, platform::FileHandle second,
                  ReaderBuffers& buffers, BlockCounts& block) {
    block = BlockCounts{0, 0, true};
    bool secondEnded = false;
    while (block.countA < compareBlockSize) {
        int32_t want = std::min(chunkSize, compareBlockSize - block.countA);
        int32_t a = 0, b = 0;
        if (failed(r, platform::tryReadFile(first, buffers.a, want, a))) return false;
        if (!secondEnded && failed(r, platform::tryReadFile(second, buffers.b, want, b))) return false;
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

void closePair(Read& r, platform::FileHandle first, platform::FileHandle second, PairOutcome outcome) {
    r.found.outcome = outcome;
    if (failed(r, platform::tryCloseFile(first))) {
        platform::tryCloseFile(second);
        return;
    }
    failed(r, platform::tryCloseFile(second));
}

// The pair (j, k): whether the first file's whole content is the start of
// the second's (for equal sizes: whether the files are identical).
void readPair(Read& r, ReaderBuffers& buffers, Polls& polls) {
    platform::FileHandle first = 0, second = 0;
    if (failed(r, platform::tryOpenForReading(r.pathA, first))) return;
    if (failed(r, platform::tryOpenForReading(r.pathB, second))) return closeKept(r, first);
    int64_t total = 0;
    for (;;) {
        polls.poll();
        BlockCounts block;
        if (!compareBlock(r, first, second, buffers, block)) return closePair(r, first, second, PairOutcome::Different);
        if (block.countB < block.countA) return closePair(r, first, second, PairOutcome::SecondShorter);
        total += block.countA;
        if (!block.equal) return closePair(r, first, second, PairOutcome::Different);
        // A short block is the end of the first file: the read of 0 bytes
        // that would follow cannot change the outcome.
        if (block.countA < compareBlockSize) break;
    }
    if (total != r.sizeA) return closePair(r, first, second, PairOutcome::OtherLength);
    // Only the first file's length of the second was compared: whether the
    // second has grown, and whether the two are one file under two names, is
    // asked only of pairs that matched, off the path of the rest.
    platform::OpenFileFacts a, b;
    if (failed(r, platform::tryOpenFileFacts(first, a)) || failed(r, platform::tryOpenFileFacts(second, b)))
        return closePair(r, first, second, PairOutcome::Different);
    if (b.size != r.sizeB) return closePair(r, first, second, PairOutcome::SecondOtherLength);
    closePair(r, first, second, sameFile(a, b) ? PairOutcome::SameFile : PairOutcome::Identical);
}

void doRead(Read& r, ReaderBuffers& buffers, Polls& polls) {
    r.error = 0;
    switch (r.found.kind) {
        case ReadKind::Sample: readSample(r, buffers, polls); break;
        case ReadKind::Whole: readWhole(r, buffers, polls); break;
        case ReadKind::Pair: readPair(r, buffers, polls); break;
        case ReadKind::Segment:
        case ReadKind::Probe: readPrefix(r, buffers, polls); break;
    }
}

void readOnReader(void* job, ReaderBuffers& buffers) {
    Read& r = *static_cast<Read*>(job);
    Polls polls{false, 0, 0};
    doRead(r, buffers, polls);
    r.polls = polls.count;
}

// Done where it is taken, the first skip polls made already.
void readHere(Read& r, int32_t skip) {
    Polls polls{true, skip, 0};
    doRead(r, mainThreadBuffers(), polls);
    if (r.error != 0) platform::failUnhandled(r.error);
}

void prepare(Read& r, ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request) {
    r.found = CompareRead();
    r.request = request;
    r.found.kind = kind;
    r.found.j = j;
    r.found.k = k;
    const FileEntry& a = entryAt(j);
    r.pathA = a.path;
    r.sizeA = a.size.get();
    if (kind == ReadKind::Pair) {
        r.pathB = entryAt(k).path;
        r.sizeB = entryAt(k).size.get();
    }
}

// ---- the reads handed in ----------------------------------------------------

// A read as planned; a Segment or Probe read planned by the run itself
// keeps its request beside the plan (request: its place there), so that a
// planned key stays small; one handed in ahead is the first stretch.
struct Key {
    ReadKind kind;
    int32_t j, k;
    int32_t request = -1;
};

// Reserved when the comparison starts with reader threads; the sort before
// it needs the room.
std::vector<Read> reads;
int32_t freeReads[maxReadsInFlight];
int32_t freeReadCount = 0;
std::vector<int32_t> handedIn;  // the reads in flight, oldest first
int32_t readsAhead = 0;
std::vector<Key> plan;
std::vector<PrefixRequest> planRequests;
std::size_t planned = 0;  // the plan's keys looked at so far

// Where the reads for later runs stand: the next position to look for a run
// from, and the run being handed in with its next member.
int32_t aheadFrom = 0;
int32_t aheadFirst = 0, aheadLast = -1, aheadNext = 0;
// A later /l run's likely copies, handed in after its first stretches: the
// next member to guess for, and the first member of its size.
int32_t aheadGuess = 0, aheadSameSize = 0;

int32_t findRead(ReadKind kind, int32_t j, int32_t k) {
    for (std::size_t i = 0; i < handedIn.size(); ++i) {
        const CompareRead& f = reads[handedIn[i]].found;
        if (f.kind == kind && f.j == j && f.k == k) return static_cast<int32_t>(i);
    }
    return -1;
}

bool roomForRead() { return readHasRoom() && freeReadCount > 0; }

int32_t handIn(const Key& key, bool ahead) {
    freeReadCount = freeReadCount - 1;
    int32_t slot = freeReads[freeReadCount];
    Read& r = reads[slot];
    PrefixRequest request;
    if (key.request >= 0) request = planRequests[static_cast<std::size_t>(key.request)];
    else if (key.kind == ReadKind::Segment) request = firstSegment(key.j);
    prepare(r, key.kind, key.j, key.k, request);
    r.ahead = ahead;
    r.keyWaitsAtHandIn = keyWaits();
    r.ticket = submitRead(readOnReader, &r, !ahead);
    handedIn.push_back(slot);
    if (ahead) readsAhead = readsAhead + 1;
    return slot;
}

// Removes the read at place i of handedIn, once the reader is done with it.
int32_t release(std::size_t i) {
    int32_t slot = handedIn[i];
    handedIn.erase(handedIn.begin() + static_cast<std::ptrdiff_t>(i));
    Read& r = reads[slot];
    awaitRead(r.ticket);
    finishRead(r.ticket);
    if (r.ahead) readsAhead = readsAhead - 1;
    freeReads[freeReadCount] = slot;
    freeReadCount = freeReadCount + 1;
    return slot;
}

// ---- later runs sorted into classes ------------------------------------------
//
// Such a run's whole-content hashes and pairs depend on its samples. Once
// the samples of a later run are all read, its next reads are worked out as
// compareRun will work them out (the same keys, the same classes) and handed
// in ahead too; then, once its whole-content hashes are read, its pairs. A
// guess that compareRun does not take costs its reads only.

enum class Stage : uint8_t { Samples, Wholes, Done };

struct StagedRun {
    int32_t first = 0, last = 0;
    Stage stage = Stage::Samples;
    std::vector<int32_t> slots;  // the reads the next stage waits for
    std::vector<Key> next;       // reads worked out, not yet handed in
    std::size_t nextHandedIn = 0;
    struct Member {
        uint64_t sample, whole;
        int32_t index;
        bool operator<(const Member& o) const {
            return sample != o.sample ? sample < o.sample : whole != o.whole ? whole < o.whole : index < o.index;
        }
        bool sameContent(const Member& o) const { return sample == o.sample && whole == o.whole; }
    };
    std::vector<Member> members;
};
std::deque<StagedRun> stagedRuns;

bool allFinished(const std::vector<int32_t>& slots) {
    for (int32_t slot : slots)
        if (!readFinished(reads[slot].ticket)) return false;
    return true;
}

// The first turn of every class of two or more: its lowest member against
// each other one, in catalogue order.
void planPairs(StagedRun& run) {
    std::sort(run.members.begin(), run.members.end());
    for (std::size_t i = 0; i < run.members.size();) {
        std::size_t end = i + 1;
        while (end < run.members.size() && run.members[end].sameContent(run.members[i])) ++end;
        for (std::size_t k = i + 1; k < end; ++k)
            run.next.push_back(Key{ReadKind::Pair, run.members[i].index, run.members[k].index});
        i = end;
    }
    run.stage = Stage::Done;
}

// Samples read: whole-content hashes for three or more of one sample (where
// the samples do not cover the files), else the pairs.
void afterSamples(StagedRun& run) {
    bool coveredWhole = true;
    for (std::size_t i = 0; i < run.slots.size(); ++i) {
        const Read& r = reads[run.slots[i]];
        if (r.error != 0 || !r.found.asCatalogued) {  // compared pairwise: no guess
            run.stage = Stage::Done;
            return;
        }
        run.members.push_back({r.found.hash, 0, r.found.j});
        coveredWhole = coveredWhole && r.found.whole;
    }
    run.slots.clear();
    if (coveredWhole) return planPairs(run);
    std::sort(run.members.begin(), run.members.end());
    for (std::size_t i = 0; i < run.members.size();) {
        std::size_t end = i + 1;
        while (end < run.members.size() && run.members[end].sample == run.members[i].sample) ++end;
        if (end - i >= 3)
            for (std::size_t k = i; k < end; ++k) run.next.push_back(Key{ReadKind::Whole, run.members[k].index, 0});
        i = end;
    }
    if (run.next.empty()) return planPairs(run);
    run.stage = Stage::Wholes;
}

void afterWholes(StagedRun& run) {
    for (int32_t slot : run.slots) {
        const Read& r = reads[slot];
        if (r.error != 0 || !r.found.asCatalogued) {
            run.stage = Stage::Done;
            return;
        }
        for (StagedRun::Member& m : run.members)
            if (m.index == r.found.j) m.whole = r.found.hash;
    }
    run.slots.clear();
    planPairs(run);
}

void handInWorkedOut(StagedRun& run) {
    while (run.nextHandedIn < run.next.size() && readsAhead < mostReadsAhead && roomForRead()) {
        const Key& key = run.next[run.nextHandedIn++];
        if (findRead(key.kind, key.j, key.k) >= 0) continue;
        int32_t slot = handIn(key, true);
        if (run.stage == Stage::Wholes) run.slots.push_back(slot);
    }
}

// Moves the staged runs on, oldest first; the reads of a stage wait until
// all reads it depends on are there.
void advanceStagedRuns() {
    for (StagedRun& run : stagedRuns) {
        bool ready = run.nextHandedIn == run.next.size() && allFinished(run.slots);
        if (ready && run.stage == Stage::Samples && !run.slots.empty() &&
            static_cast<int32_t>(run.slots.size()) == run.last - run.first + 1) {
            afterSamples(run);
        } else if (ready && run.stage == Stage::Wholes) {
            afterWholes(run);
        }
        handInWorkedOut(run);
    }
    while (!stagedRuns.empty() && stagedRuns.front().stage == Stage::Done &&
           stagedRuns.front().nextHandedIn == stagedRuns.front().next.size())
        stagedRuns.pop_front();
}

// The next read of a later run that is known before any result: a sample
// of every member of a run sorted into classes, else the first turn.
bool nextReadAhead(Key& key) {
    for (;;) {
        if (aheadNext > aheadLast && aheadGuess > aheadLast) {
            if (!nextCandidateRun(aheadFrom, aheadFirst, aheadLast)) return false;
            aheadFrom = aheadLast + 1;
            bool grouped = groupedRun(aheadFirst, aheadLast) || prefixRun(aheadFirst, aheadLast);
            aheadNext = grouped ? aheadFirst : aheadFirst + 1;
            aheadGuess = prefixRun(aheadFirst, aheadLast) ? aheadFirst + 1 : aheadLast + 1;
            aheadSameSize = aheadFirst;
            if (groupedRun(aheadFirst, aheadLast)) {
                stagedRuns.emplace_back();
                stagedRuns.back().first = aheadFirst;
                stagedRuns.back().last = aheadLast;
            }
        }
        if (aheadNext <= aheadLast) {
            if (groupedRun(aheadFirst, aheadLast)) key = Key{ReadKind::Sample, aheadNext, 0};
            else if (prefixRun(aheadFirst, aheadLast)) key = Key{ReadKind::Segment, aheadNext, 0};
            else key = Key{ReadKind::Pair, aheadFirst, aheadNext};
            aheadNext = aheadNext + 1;
            return true;
        }
        // Files of one size in a /l run are compared with the first of their
        // size when they are copies, as the comparison finds after reading
        // their first stretch.
        const int32_t m = aheadGuess++;
        if (entryAt(m).size.get() != entryAt(m - 1).size.get()) {
            aheadSameSize = m;
            continue;
        }
        key = Key{ReadKind::Pair, aheadSameSize, m};
        return true;
    }
}

void handInWhatFits() {
    if (!readAhead()) return;
    while (planned < plan.size() && roomForRead()) {
        const Key& key = plan[planned++];
        if (findRead(key.kind, key.j, key.k) < 0) handIn(key, false);
    }
    advanceStagedRuns();
    Key key;
    while (readsAhead < mostReadsAhead && roomForRead() && nextReadAhead(key)) {
        int32_t slot = handIn(key, true);
        if (key.kind == ReadKind::Sample) stagedRuns.back().slots.push_back(slot);
    }
}

}  // namespace

void beginComparison() {
    while (!handedIn.empty()) release(handedIn.size() - 1);
    if (readAhead()) reads.resize(static_cast<std::size_t>(maxReadsInFlight));
    handedIn.reserve(maxReadsInFlight);
    freeReadCount = maxReadsInFlight;
    for (int32_t i = 0; i < maxReadsInFlight; ++i) freeReads[i] = maxReadsInFlight - 1 - i;
    aheadFrom = 0;
    aheadLast = -1;
    aheadNext = 0;
    aheadGuess = 0;
    stagedRuns.clear();
    clearPlan();
}

void beginRun(int32_t first, int32_t last) {
    (void)first;
    if (aheadFirst <= last) aheadNext = aheadGuess = aheadLast + 1;  // this run's reads are planned from here on
    aheadFrom = std::max(aheadFrom, last + 1);
    while (!stagedRuns.empty() && stagedRuns.front().first <= last) stagedRuns.pop_front();
    clearPlan();
}

void endRun(int32_t last) {
    for (std::size_t i = 0; i < handedIn.size();) {
        if (reads[handedIn[i]].found.j <= last) release(i);
        else ++i;
    }
    clearPlan();
    handInWhatFits();
}

void clearPlan() {
    plan.clear();
    planRequests.clear();
    planned = 0;
}

void trimPlan() {
    std::vector<PrefixRequest> kept;
    for (std::size_t i = planned; i < plan.size(); ++i) {
        Key& key = plan[i];
        if (key.request < 0) continue;
        kept.push_back(planRequests[static_cast<std::size_t>(key.request)]);
        key.request = static_cast<int32_t>(kept.size() - 1);
    }
    plan.erase(plan.begin(), plan.begin() + static_cast<std::ptrdiff_t>(planned));
    planRequests.swap(kept);
    planned = 0;
}

void planRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request) {
    if (!readAhead()) return;
    int32_t place = -1;
    if (kind == ReadKind::Segment || kind == ReadKind::Probe) {
        place = static_cast<int32_t>(planRequests.size());
        planRequests.push_back(request);
    }
    plan.push_back(Key{kind, j, k, place});
}

void dropRunReads(int32_t first, int32_t last) {
    for (std::size_t i = 0; i < handedIn.size();) {
        const CompareRead& f = reads[handedIn[i]].found;
        if (f.j >= first && f.j <= last) release(i);
        else ++i;
    }
    clearPlan();
}

CompareRead takeRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request) {
    static Read here;
    handInWhatFits();
    int32_t place = findRead(kind, j, k);
    if (place < 0) {
        prepare(here, kind, j, k, request);
        readHere(here, 0);
        return here.found;
    }
    here = reads[release(static_cast<std::size_t>(place))];
    handInWhatFits();
    if (here.keyWaitsAtHandIn != keyWaits()) {
        readHere(here, 0);
        return here.found;
    }
    for (int32_t i = 0; i < here.polls; ++i) {
        pollKeyboard();
        if (here.keyWaitsAtHandIn != keyWaits()) {
            readHere(here, i + 1);
            return here.found;
        }
    }
    if (here.error != 0) platform::failUnhandled(here.error);
    return here.found;
}
