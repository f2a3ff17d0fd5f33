// The comparison's reads handed to the reader threads ahead of the
// comparison, and taken in its order.
//
// A read is keyed by its kind and its positions. The reads of the stage or
// turn the run is in come from the run's plan, walked ahead of the
// comparison; besides, plans of later runs are driven ahead, with at most
// three quarters of the slots. A read handed in wrongly (a hash collision,
// a file changed) is dropped unread at the end of its run, and one that was
// not handed in is done where it is taken. The steps of a read are in
// compare/read_steps.cpp.
#include "compare/compare_reads.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "catalog/file_table.h"
#include "catalog/scan.h"
#include "compare/compare.h"
#include "compare/prefix_candidates.h"
#include "compare/read_steps.h"
#include "console/console.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"

namespace {

constexpr int32_t mostReadsAhead = maxReadsInFlight * 3 / 4;

// ---- the reads handed in ----------------------------------------------------

using Key = ReadKey;

// Reserved when the comparison starts with reader threads; the sort before
// it needs the room.
std::vector<Read> reads;
int32_t freeReads[maxReadsInFlight];
int32_t freeReadCount = 0;
// The reads in flight, oldest first, each with its key beside its slot: a
// read is looked for among them before each one is handed in.
struct Handed {
    Key key;
    int32_t slot;
};
std::vector<Handed> handedIn;
int32_t readsAhead = 0;
const RunPlan* currentPlan = nullptr;  // the stage or turn the run takes next
PlanCursor currentCursor;              // how far its reads are handed in
int32_t aheadFrom = 0;  // where the next later run is looked for
ReadAheadCounts counts;

int32_t findRead(ReadKind kind, int32_t j, int32_t k) {
    for (std::size_t i = 0; i < handedIn.size(); ++i) {
        const Key& f = handedIn[i].key;
        if (f.kind == kind && f.j == j && f.k == k) return static_cast<int32_t>(i);
    }
    return -1;
}

bool roomForRead() { return readHasRoom() && freeReadCount > 0; }

// A read of more than one block keeps its files open from its first block
// until it is taken: these are few at a time, within what the process may
// hold open beside the readers' files (a small limit gets fewer).
constexpr int32_t mostLongReadsAtAll = 48;
int32_t mostLongReads = mostLongReadsAtAll;
int32_t longReads = 0;

void limitLongReads() {
    const int64_t room = int64_t{platform::openFileLimit()} - 32 - 4 * int64_t{readerCount()};
    mostLongReads = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(mostLongReadsAtAll, room / 2)));
}

bool isLong(const Key& key) {
    return entryAt(key.j).size.get() >= compareBlockSize && (key.kind == ReadKind::Whole || key.kind == ReadKind::Pair);
}

bool roomFor(const Key& key) { return roomForRead() && (longReads < mostLongReads || !isLong(key)); }

int32_t handIn(const Key& key, bool ahead, const PrefixRequest& request = PrefixRequest()) {
    freeReadCount = freeReadCount - 1;
    int32_t slot = freeReads[freeReadCount];
    Read& r = reads[slot];
    prepare(r, key.kind, key.j, key.k, request);
    r.ahead = ahead;
    r.keyWaitsAtHandIn = keyWaits();
    r.ticket = submitRead(readOnReader, &r, !ahead);
    handedIn.push_back(Handed{key, slot});
    if (ahead) {
        readsAhead = readsAhead + 1;
        counts.handedInAhead = counts.handedInAhead + 1;
    }
    if (isLong(key)) longReads = longReads + 1;
    return slot;
}

void waitForReader(Read& r) {
    if (r.ticket == noReadTicket) return;
    awaitRead(r.ticket, pollKeyboardWhileWaiting);
    finishRead(r.ticket);
    r.ticket = noReadTicket;
}

// Removes the read at place i of handedIn, once the reader is done with it.
int32_t release(std::size_t i) {
    int32_t slot = handedIn[i].slot;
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

// ---- the reads of a run compared with /l ------------------------------------
//
// Named one by one by the prefix comparison (compare/prefix_candidates.cpp),
// each Segment and Probe with its request kept beside the list, so that a
// listed read stays small.

struct Listed {
    Key key;
    int32_t request;  // its place in listedRequests, or -1
};
std::vector<Listed> listed;
std::vector<PrefixRequest> listedRequests;
std::size_t listedGiven = 0;  // the reads of the list handed in

void handInListed() {
    while (listedGiven < listed.size()) {
        const Listed& l = listed[listedGiven];
        if (findRead(l.key.kind, l.key.j, l.key.k) < 0) {
            if (!roomFor(l.key)) return;
            handIn(l.key, false, l.request >= 0 ? listedRequests[static_cast<std::size_t>(l.request)] : PrefixRequest());
        }
        listedGiven = listedGiven + 1;
    }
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
    // A run compared with /l: its first stretches, the next member's; then
    // its likely copies, the next member's and the first of its size.
    bool prefix = false;
    int32_t first = 0, last = -1, next = 0, guess = 0, sameSize = 0;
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
        // With no room the search is not made: the cursor passes the reads
        // handed in already once there is room again.
        if (!roomForRead()) return false;
        const int32_t place = findRead(key.kind, key.j, key.k);
        if (place < 0 && !roomFor(key)) return false;
        cursor = next;
        const int32_t slot = place >= 0 ? handedIn[static_cast<std::size_t>(place)].slot : handIn(key, ahead);
        if (slots != nullptr) slots->push_back(slot);
    }
}

// Hands in a read of a later /l run unless it is in already; false when
// there is no room.
bool handInAhead(const Key& key, const PrefixRequest& request) {
    if (findRead(key.kind, key.j, key.k) >= 0) return true;
    if (readsAhead >= mostReadsAhead || !roomFor(key)) return false;
    handIn(key, true, request);
    return true;
}

// The first stretch of every member, as the prefix comparison begins; then
// each file against the first of its size, which is what the comparison
// compares where the two are copies (most files of one size in a /l run).
void moveOnPrefix(LaterRun& run) {
    for (; run.next <= run.last; run.next = run.next + 1)
        if (!handInAhead(Key{ReadKind::Segment, run.next, 0}, firstSegment(run.next))) return;
    for (; run.guess <= run.last; run.guess = run.guess + 1) {
        const int32_t m = run.guess;
        if (entryAt(m).size.get() != entryAt(m - 1).size.get()) {
            run.sameSize = m;
            continue;
        }
        if (!handInAhead(Key{ReadKind::Pair, run.sameSize, m}, PrefixRequest())) return;
    }
    run.done = true;
}

void moveOn(LaterRun& run) {
    if (run.prefix) return moveOnPrefix(run);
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

int32_t firstOf(const LaterRun& run) { return run.prefix ? run.first : run.plan.first(); }

bool startLaterRun() {
    int32_t first = 0, last = 0;
    do {
        if (!nextCandidateRun(aheadFrom, first, last)) return false;
        aheadFrom = last + 1;
    } while (last - first + 1 > mostFilesPlannedAhead);
    laterRuns.emplace_back();
    if (prefixRun(first, last)) {
        LaterRun& run = laterRuns.back();
        run.prefix = true;
        run.first = run.next = run.sameSize = first;
        run.guess = first + 1;
        run.last = last;
        return true;
    }
    laterRuns.back().plan.begin(first, last);
    if (laterRuns.back().plan.stage() == PlanStage::Turns) laterRuns.back().plan.beginTurn(-1, nullptr);
    return true;
}

void handInWhatFits() {
    if (!readAhead()) return;
    if (currentPlan != nullptr) handInStage(*currentPlan, currentCursor, false, nullptr);
    else handInListed();
    for (LaterRun& run : laterRuns) moveOn(run);
    while (readsAhead < mostReadsAhead && roomForRead() && longReads < mostLongReads && startLaterRun())
        moveOn(laterRuns.back());
    while (!laterRuns.empty() && laterRuns.front().done) laterRuns.pop_front();
}

}  // namespace

ReadAheadCounts readAheadCounts() { return counts; }

void beginComparison() {
    while (!handedIn.empty()) release(handedIn.size() - 1);
    // A read's files stay open from one task to the next, wherever it runs,
    // where a file needs a second step (a file of a whole block needs one
    // more to find its end); where none does, every read ends in its task
    // and the readers keep their files to themselves.
    useReaders(largestCataloguedSize() < compareBlockSize ? ReaderFiles::OwnEach : ReaderFiles::Shared);
    if (readAhead()) reads.resize(static_cast<std::size_t>(maxReadsInFlight));
    handedIn.reserve(maxReadsInFlight);
    freeReadCount = maxReadsInFlight;
    longReads = 0;
    limitLongReads();
    for (int32_t i = 0; i < maxReadsInFlight; ++i) freeReads[i] = maxReadsInFlight - 1 - i;
    aheadFrom = 0;
    laterRuns.clear();
    clearPlan();
    counts = ReadAheadCounts();
}

void beginRun(int32_t first, int32_t last) {
    (void)first;
    aheadFrom = std::max(aheadFrom, last + 1);
    // The run's own guesses end: its reads handed in stay to be found.
    while (!laterRuns.empty() && firstOf(laterRuns.front()) <= last) laterRuns.pop_front();
    clearPlan();
}

void endRun(int32_t last) {
    for (std::size_t i = 0; i < handedIn.size();) {
        if (handedIn[i].key.j <= last) release(i);
        else ++i;
    }
    clearPlan();
    handInWhatFits();
}

void planReads(const RunPlan& plan) {
    clearPlan();
    currentPlan = &plan;
    currentCursor = PlanCursor();
}

void clearPlan() {
    currentPlan = nullptr;
    listed.clear();
    listedRequests.clear();
    listedGiven = 0;
}

// In place: the requests stand in the order of the list, so each one kept
// moves down (a second vector would add to the run's peak of memory).
void trimPlan() {
    std::size_t kept = 0;
    for (std::size_t i = listedGiven; i < listed.size(); ++i) {
        Listed& l = listed[i];
        if (l.request < 0) continue;
        listedRequests[kept] = listedRequests[static_cast<std::size_t>(l.request)];
        l.request = static_cast<int32_t>(kept);
        kept = kept + 1;
    }
    listed.erase(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(listedGiven));
    listedRequests.resize(kept);
    listedGiven = 0;
}

void planRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request) {
    if (!readAhead()) return;
    currentPlan = nullptr;
    int32_t place = -1;
    if (kind == ReadKind::Segment || kind == ReadKind::Probe) {
        place = static_cast<int32_t>(listedRequests.size());
        listedRequests.push_back(request);
    }
    listed.push_back(Listed{Key{kind, j, k}, place});
}

void dropRunReads(int32_t first, int32_t last) {
    for (std::size_t i = 0; i < handedIn.size();) {
        const Key& f = handedIn[i].key;
        if (f.j >= first && f.j <= last) release(i);
        else ++i;
    }
    clearPlan();
}

// Takes the read that a reader did or does, step by step in the order a
// single reader reads: each step's polls are made here, and a step during
// which (or before which) the run waited for a key is done anew here, with
// the rest of the read.
CompareRead takeRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request) {
    static Read here;
    handInWhatFits();
    int32_t place = findRead(kind, j, k);
    if (place < 0) {
        prepare(here, kind, j, k, request);
        readHere(here, 0);
        return here.found;
    }
    Read& r = reads[handedIn[static_cast<std::size_t>(place)].slot];
    for (;;) {
        waitForReader(r);
        if (r.keyWaitsAtHandIn != keyWaits() || r.redoHere) {
            undoTask(r, 0);
            readHere(r, 0);
            break;
        }
        bool again = false;
        for (int32_t i = 0; i < r.polls && !again; ++i) {
            pollKeyboard();
            if (r.keyWaitsAtHandIn != keyWaits()) {
                // Poll i was made: the rest is read from its block on.
                undoTask(r, i);
                readHere(r, 1);
                again = true;
            }
        }
        if (again) break;
        if (r.complete) {
            closeRead(r);
            if (r.error != 0) platform::failUnhandled(r.error);
            break;
        }
        // The rest of a read the main thread began itself: its files are
        // the main thread's.
        if (readersOwnFiles()) {
            readHere(r, 0);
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
