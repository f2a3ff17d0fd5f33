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
#include <iterator>
#include <functional>
#include <list>
#include <queue>
#include <vector>

#include "catalog/file_table.h"
#include "catalog/scan.h"
#include "compare/run_finder.h"
#include "compare/prefix_plan.h"
#include "compare/read.h"
#include "compare/read_index.h"
#include "console/console.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"

namespace {

constexpr int32_t mostReadsAhead = maxReadsInFlight * 3 / 4;
// A read of more than one block keeps its files open from its first block
// until it is taken: these are few at a time (see limitLongReads).
constexpr int32_t mostLongReadsAtAll = 48;

// ---- the reads handed in ----------------------------------------------------

using Key = ReadKey;

// Of the comparison since it began (the tests look at them afterwards).
ReadAheadCounts counts;

// A read in flight by its first file, for the end of its run: the read in
// the slot is this one while the slot's serial is.
struct ByFile {
    int32_t j;
    int16_t slot;
    // Its slot's serial, counted on from hand-in to hand-in: an entry is
    // dropped long before the count comes round (keepByFileSmall).
    uint16_t serial;
    bool operator>(const ByFile& other) const { return j > other.j; }
};

ReadKey keyOfSlot(int32_t slot);

struct Listed {
    Key key;
    int32_t request;  // its place in listedRequests, or -1
};

struct LaterRun {
    RunPlan plan;
    PlanCursor cursor;
    std::vector<int32_t> slots;  // Samples, Wholes: the stage's reads handed in
    bool done = false;
    // A run compared with /l: what its comparison reads first.
    bool prefix = false;
    PrefixGuesses guesses{0, -1};
};

// What one comparison keeps in flight: made when it begins, and ended,
// every read waited for and dropped, when it ends (however it ends).
struct InFlight {
    // Reserved when the comparison starts with reader threads; the sort
    // before it needs the room.
    std::vector<Read> reads;
    Read here;  // a read nobody handed in, done where it is taken
    int32_t freeReads[maxReadsInFlight];
    int32_t freeReadCount = 0;
    // The reads in flight by their keys (a read is looked for among them
    // before each one is handed in), and by their first files, smallest
    // first: a run's end drops those of the run that nobody took. An entry
    // of the second whose read was taken already goes when its run ends.
    ReadIndex<maxReadsInFlight> handedIn{keyOfSlot};
    int32_t handedInCount = 0;
    std::priority_queue<ByFile, std::vector<ByFile>, std::greater<ByFile>> byFile;
    std::vector<ByFile> live;  // room to keep byFile small in
    uint16_t serial[maxReadsInFlight] = {};
    int32_t readsAhead = 0;
    const RunPlan* currentPlan = nullptr;  // the stage or turn the run takes next
    PlanCursor currentCursor;              // how far its reads are handed in
    int32_t aheadFrom = 0;                 // where the next later run is looked for
    int32_t mostLongReads = mostLongReadsAtAll;
    int32_t longReads = 0;
    // The reads of a run compared with /l (see handInListed).
    std::vector<Listed> listed;
    std::vector<PrefixRequest> listedRequests;
    std::size_t listedGiven = 0;  // the reads of the list handed in
    // The later runs still guessed at, in catalogue order; one whose reads
    // are all handed in leaves the list (its reads stay to be found).
    std::list<LaterRun> laterRuns;
};
InFlight* in = nullptr;

ReadKey keyOfSlot(int32_t slot) {
    const Read& r = in->reads[static_cast<std::size_t>(slot)];
    return ReadKey{r.found.kind, r.found.j, r.found.k};
}

// The slot of the read in flight with this key, or -1.
int32_t findRead(ReadKind kind, int32_t j, int32_t k) {
    return in->handedIn.find(Key{kind, j, k});
}

bool inFlight(const ByFile& f) { return in->serial[f.slot] == f.serial; }

bool isHandedIn(int32_t slot) {
    return in->handedIn.find(keyOfSlot(slot)) == slot;
}

// The entries of reads taken already go once there are two for every slot:
// a long run takes many reads before it ends.
constexpr std::size_t mostByFile = 2 * std::size_t{maxReadsInFlight};

void keepByFileSmall() {
    if (in->byFile.size() < mostByFile) return;
    in->live.clear();
    for (; !in->byFile.empty(); in->byFile.pop())
        if (inFlight(in->byFile.top())) in->live.push_back(in->byFile.top());
    for (const ByFile& f : in->live) in->byFile.push(f);
}

bool roomForRead() { return readHasRoom() && in->freeReadCount > 0; }

// Reads of more than one block keep their files open from their first block
// until they are taken: they stay within what the process may hold open
// beside the readers' files (a small limit gets fewer).
void limitLongReads() {
    const int64_t room = int64_t{platform::openFileLimit()} - 32 - 4 * int64_t{readerCount()};
    in->mostLongReads = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(mostLongReadsAtAll, room / 2)));
}

bool isLong(const Key& key) {
    return entryAt(key.j).size.get() >= compareBlockSize && (key.kind == ReadKind::Whole || key.kind == ReadKind::Pair);
}

bool roomFor(const Key& key) { return roomForRead() && (in->longReads < in->mostLongReads || !isLong(key)); }

int32_t handIn(const Key& key, bool ahead, const PrefixRequest& request = PrefixRequest()) {
    in->freeReadCount = in->freeReadCount - 1;
    int32_t slot = in->freeReads[in->freeReadCount];
    Read& r = in->reads[slot];
    r.prepare(key.kind, key.j, key.k, request);
    r.handIn(ahead);
    in->handedIn.add(slot);
    in->handedInCount = in->handedInCount + 1;
    keepByFileSmall();
    in->byFile.push(ByFile{key.j, static_cast<int16_t>(slot), in->serial[slot]});
    if (ahead) {
        in->readsAhead = in->readsAhead + 1;
        counts.handedInAhead = counts.handedInAhead + 1;
    }
    if (isLong(key)) in->longReads = in->longReads + 1;
    return slot;
}

// Removes the read in the slot, once the reader is done with it.
void release(int32_t slot) {
    Read& r = in->reads[slot];
    in->handedIn.remove(slot);
    in->handedInCount = in->handedInCount - 1;
    in->serial[slot] = static_cast<uint16_t>(in->serial[slot] + 1);
    r.drop();
    if (r.ahead) in->readsAhead = in->readsAhead - 1;
    if (isLong(Key{r.found.kind, r.found.j, r.found.k})) in->longReads = in->longReads - 1;
    in->freeReads[in->freeReadCount] = slot;
    in->freeReadCount = in->freeReadCount + 1;
}

// ---- the reads of a run compared with /l ------------------------------------
//
// Named one by one by the prefix comparison (compare/prefix_candidates.cpp),
// each Segment and Probe with its request kept beside the list, so that a
// listed read stays small.

void handInListed() {
    while (in->listedGiven < in->listed.size()) {
        const Listed& l = in->listed[in->listedGiven];
        if (findRead(l.key.kind, l.key.j, l.key.k) < 0) {
            if (!roomFor(l.key)) return;
            handIn(l.key, false, l.request >= 0 ? in->listedRequests[static_cast<std::size_t>(l.request)] : PrefixRequest());
        }
        in->listedGiven = in->listedGiven + 1;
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

// A run this large is not planned ahead: its plan would hold memory beside
// the plan of the run being compared.
constexpr int32_t mostFilesPlannedAhead = 65536;

bool allFinished(const std::vector<int32_t>& slots) {
    for (int32_t slot : slots)
        if (in->reads[slot].ticket != noReadTicket && !readFinished(in->reads[slot].ticket)) return false;
    return true;
}

// The stage's results to the plan, in order; false: no guess further.
bool takeStage(LaterRun& run) {
    for (int32_t slot : run.slots) {
        const Read& r = in->reads[slot];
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
        if (ahead && in->readsAhead >= mostReadsAhead) return false;
        PlanCursor next = cursor;
        Key key;
        if (!plan.nextRead(next, key)) return true;
        // With no room the search is not made: the cursor passes the reads
        // handed in already once there is room again.
        if (!roomForRead()) return false;
        const int32_t found = findRead(key.kind, key.j, key.k);
        if (found < 0 && !roomFor(key)) return false;
        cursor = next;
        const int32_t slot = found >= 0 ? found : handIn(key, ahead);
        if (slots != nullptr) slots->push_back(slot);
    }
}

// Hands in a read of a later /l run unless it is in already; false when
// there is no room.
bool handInAhead(const Key& key, const PrefixRequest& request) {
    if (findRead(key.kind, key.j, key.k) >= 0) return true;
    if (in->readsAhead >= mostReadsAhead || !roomFor(key)) return false;
    handIn(key, true, request);
    return true;
}

// What the prefix comparison names as its first reads, while there is room.
void moveOnPrefix(LaterRun& run) {
    ReadKey key;
    PrefixRequest request;
    for (; run.guesses.peek(key, request); run.guesses.next())
        if (!handInAhead(key, request)) return;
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

int32_t firstOf(const LaterRun& run) { return run.prefix ? run.guesses.first() : run.plan.first(); }

bool startLaterRun() {
    int32_t first = 0, last = 0;
    do {
        if (!nextCandidateRun(in->aheadFrom, first, last)) return false;
        in->aheadFrom = last + 1;
    } while (last - first + 1 > mostFilesPlannedAhead);
    in->laterRuns.emplace_back();
    if (prefixRun(first, last)) {
        LaterRun& run = in->laterRuns.back();
        run.prefix = true;
        run.guesses = PrefixGuesses(first, last);
        return true;
    }
    in->laterRuns.back().plan.begin(first, last);
    if (in->laterRuns.back().plan.stage() == PlanStage::Turns) in->laterRuns.back().plan.beginTurn(-1, nullptr);
    return true;
}

void handInWhatFits() {
    if (!readerThreadsRun()) return;
    if (in->currentPlan != nullptr) handInStage(*in->currentPlan, in->currentCursor, false, nullptr);
    else handInListed();
    for (auto run = in->laterRuns.begin(); run != in->laterRuns.end();) {
        moveOn(*run);
        run = run->done ? in->laterRuns.erase(run) : std::next(run);
    }
    while (in->readsAhead < mostReadsAhead && roomForRead() && in->longReads < in->mostLongReads && startLaterRun()) {
        moveOn(in->laterRuns.back());
        if (in->laterRuns.back().done) in->laterRuns.pop_back();
    }
}

}  // namespace

ReadAheadCounts readAheadCounts() { return counts; }

ComparisonReads::ComparisonReads() {
    in = new InFlight;
    // A read's files stay open from one task to the next, wherever it runs,
    // where a file needs a second step (a file of a whole block needs one
    // more to find its end); where none does, every read ends in its task
    // and the readers keep their files to themselves.
    useReaders(largestCataloguedSize() < compareBlockSize ? ReaderFiles::OwnEach : ReaderFiles::Shared);
    if (readerThreadsRun()) {
        in->reads.resize(static_cast<std::size_t>(maxReadsInFlight));
        std::vector<ByFile> room;
        room.reserve(mostByFile);
        in->byFile = decltype(in->byFile)(std::greater<ByFile>(), std::move(room));
        in->live.reserve(maxReadsInFlight);
    }
    in->freeReadCount = maxReadsInFlight;
    limitLongReads();
    for (int32_t i = 0; i < maxReadsInFlight; ++i) in->freeReads[i] = maxReadsInFlight - 1 - i;
    counts = ReadAheadCounts();
}

// No reader may be left with a read of this comparison.
ComparisonReads::~ComparisonReads() {
    for (int32_t slot = 0; slot < maxReadsInFlight && in->handedInCount > 0; ++slot)
        if (isHandedIn(slot)) release(slot);
    in->here.drop();
    delete in;
    in = nullptr;
}

void beginRun(int32_t first, int32_t last) {
    (void)first;
    in->aheadFrom = std::max(in->aheadFrom, last + 1);
    // The run's own guesses end: its reads handed in stay to be found.
    while (!in->laterRuns.empty() && firstOf(in->laterRuns.front()) <= last) in->laterRuns.pop_front();
    clearPlan();
}

void endRun(int32_t last) {
    for (; !in->byFile.empty() && in->byFile.top().j <= last; in->byFile.pop())
        if (inFlight(in->byFile.top())) release(in->byFile.top().slot);
    clearPlan();
    handInWhatFits();
}

void planReads(const RunPlan& plan) {
    clearPlan();
    in->currentPlan = &plan;
    in->currentCursor = PlanCursor();
}

void clearPlan() {
    in->currentPlan = nullptr;
    in->listed.clear();
    in->listedRequests.clear();
    in->listedGiven = 0;
}

// In place: the requests stand in the order of the list, so each one kept
// moves down (a second vector would add to the run's peak of memory).
void trimPlan() {
    std::size_t kept = 0;
    for (std::size_t i = in->listedGiven; i < in->listed.size(); ++i) {
        Listed& l = in->listed[i];
        if (l.request < 0) continue;
        in->listedRequests[kept] = in->listedRequests[static_cast<std::size_t>(l.request)];
        l.request = static_cast<int32_t>(kept);
        kept = kept + 1;
    }
    in->listed.erase(in->listed.begin(), in->listed.begin() + static_cast<std::ptrdiff_t>(in->listedGiven));
    in->listedRequests.resize(kept);
    in->listedGiven = 0;
}

void planRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request) {
    if (!readerThreadsRun()) return;
    in->currentPlan = nullptr;
    int32_t place = -1;
    if (kind == ReadKind::Segment || kind == ReadKind::Probe) {
        place = static_cast<int32_t>(in->listedRequests.size());
        in->listedRequests.push_back(request);
    }
    in->listed.push_back(Listed{Key{kind, j, k}, place});
}

void dropRunReads(int32_t first, int32_t last) {
    for (int32_t slot = 0; slot < maxReadsInFlight && in->handedInCount > 0; ++slot)
        if (isHandedIn(slot) && in->reads[slot].found.j >= first && in->reads[slot].found.j <= last) release(slot);
    clearPlan();
}

// Takes the read that a reader did or does (compare/read.h says how); one
// that was not handed in is done here.
CompareRead takeRead(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request) {
    handInWhatFits();
    const int32_t slot = findRead(kind, j, k);
    if (slot < 0) {
        in->here.prepare(kind, j, k, request);
        return in->here.doHere();
    }
    Read& r = in->reads[slot];
    const CompareRead found = r.take(handInWhatFits);
    if (r.ahead) counts.takenAhead = counts.takenAhead + 1;
    counts.blocksInStretches = counts.blocksInStretches + static_cast<uint64_t>(r.blocksFromRuns);
    release(slot);
    handInWhatFits();
    return found;
}
