// The life of one read of the comparison (compare/read.h), a machine of the
// states of ReadState: prepared, handed in, its task done, taken step by
// step (in stretches, for a long pair), read here, complete, taken; undone
// and redone after a wait for a key; dropped from any state.
#include "compare/read.h"

#include <cassert>

#include "catalog/catalogued_identity.h"
#include "catalog/file_table.h"
#include "console/console.h"
#include "text/codepage.h"

// Where the read finds the file: by the physical path of its directory,
// which the comparison follows without any link (the user's own path may
// hold one, in the argument).
void describe(ReadFile& f, const FileEntry& entry) {
    f.size = entry.size.get();
    f.known = cataloguedIdentity(entry, f.identity);
    f.openPath.clear();
    const std::string_view path = entry.path.view();
    const std::size_t cut = path.rfind(platform::facts().pathSeparator);
    if (cut != std::string_view::npos && cataloguedDirectory(entry.path, f.openPath)) {
        if (f.openPath.empty() || f.openPath.back() != platform::facts().pathSeparator)
            f.openPath += platform::facts().pathSeparator;
        f.openPath.append(path.substr(cut + 1));
    } else {
        f.openPath.assign(path);
    }
}

namespace {

bool failed(Read& r, int32_t error, bool second) {
    if (error != 0 && r.error == 0) {
        r.error = error;
        r.errorInSecond = second;
    }
    return error != 0;
}

// A pair opened by a reader is looked at again before its files count as a
// group's (compare.cpp) where it was opened more than a moment before it is
// taken: a change since then is one a single reader would have met. Within
// the moment it counts as read in its turn, so that a tree read ahead by
// milliseconds costs no look per member.
constexpr uint32_t lookAgainAfterMilliseconds = 50;

bool openedLongAgo(const Read& r) {
    return platform::steadyMilliseconds() - r.openedAt >= lookAgainAfterMilliseconds;
}

// The unhandled end of a failed close, naming the file as the scan listed it.
[[noreturn]] void failWithFile(const Read& r) {
    platform::failUnhandled(r.error, displayPath(entryAt(r.errorInSecond ? r.found.k : r.found.j).path));
}

}  // namespace

// ---- the states ------------------------------------------------------------

void Read::enter(ReadState next) {
    const ReadState from = state_;
    bool allowed = false;
    switch (next) {
        case ReadState::Free: allowed = true; break;  // dropped, whatever it was
        case ReadState::Prepared: allowed = from == ReadState::Free || from == ReadState::Taken; break;
        case ReadState::HandedIn: allowed = from == ReadState::Prepared || from == ReadState::TaskDone; break;
        case ReadState::TaskDone: allowed = from == ReadState::HandedIn; break;
        case ReadState::InStretches: allowed = from == ReadState::TaskDone; break;
        case ReadState::OnMainThread:
            allowed = from == ReadState::Prepared || from == ReadState::TaskDone || from == ReadState::InStretches;
            break;
        case ReadState::Complete: allowed = from == ReadState::TaskDone || from == ReadState::OnMainThread; break;
        case ReadState::Taken: allowed = from == ReadState::Complete; break;
    }
    assert(allowed && "a change of state the read does not make");
    (void)allowed;
    (void)from;
    state_ = next;
    check();
}

// What each state implies (debug builds).
void Read::check() const {
#ifndef NDEBUG
    const bool noTask = ticket == noReadTicket && runsInFlight_ == 0;
    switch (state_) {
        case ReadState::Free: assert(noTask && !openA && !openB); break;
        case ReadState::Prepared: assert(noTask && !openA && !openB && !complete && done == 0 && error == 0); break;
        // The rest is the reader's now.
        case ReadState::HandedIn: assert(ticket != noReadTicket && runsInFlight_ == 0); break;
        case ReadState::TaskDone: assert(noTask && (!redoHere || (!openA && !openB))); break;
        case ReadState::InStretches:
            assert(ticket == noReadTicket && found.kind == ReadKind::Pair && openA && openB && !complete);
            break;
        case ReadState::OnMainThread: assert(noTask && skip_ >= 0 && skip_ <= 1); break;
        case ReadState::Complete: assert(noTask && complete); break;
        case ReadState::Taken: assert(noTask && !openA && !openB && error == 0); break;
    }
#endif
}

// ---- prepared, handed in -----------------------------------------------------

void Read::prepare(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& wanted) {
    found = CompareRead();
    request = wanted;
    found.kind = kind;
    found.j = j;
    found.k = k;
    describe(a, entryAt(j));
    sizeA = a.size;
    if (kind == ReadKind::Pair) {
        describe(b, entryAt(k));
        sizeB = b.size;
    }
    openA = openB = false;
    complete = false;
    error = 0;
    done = 0;
    hash = 0;
    redoHere = false;
    blocksFromRuns = 0;
    runHead_ = runsInFlight_ = 0;
    ticket = noReadTicket;
    enter(ReadState::Prepared);
}

namespace {

// A megabyte or more to read: a reader of its own is woken for it.
bool isHeavy(const Read& r) {
    switch (r.found.kind) {
        case ReadKind::Whole:
        case ReadKind::Pair: return r.sizeA - r.done >= heavyReadBytes;
        case ReadKind::Segment:
        case ReadKind::Probe: return r.request.to - r.request.from >= heavyReadBytes;
        case ReadKind::Sample: break;
    }
    return false;
}

}  // namespace

void Read::handIn(bool isAhead) {
    assert(state_ == ReadState::Prepared);
    ahead = isAhead;
    keyWaitsAtHandIn = keyWaits();
    ticket = submitRead(onReader, this, !ahead, isHeavy(*this));
    enter(ReadState::HandedIn);
}

// The next task of a read taken, for what a single reader reads next.
void Read::resubmit(void (*meanwhile)()) {
    keyWaitsAtHandIn = keyWaits();
    ticket = submitRead(onReader, this, true, isHeavy(*this));
    enter(ReadState::HandedIn);
    if (meanwhile != nullptr) meanwhile();
}

// ---- a task on a reader --------------------------------------------------------

void Read::onReader(void* job, ReaderBuffers& buffers) {
    Read& r = *static_cast<Read*>(job);
    Polls polls{false, 0, 0};
    r.taskDone = r.done;
    r.taskHash = r.hash;
    r.openedInTask = isOneStep(r.found.kind) || !r.openA;
    if (r.openedInTask) {
        r.found.readAhead = true;
        r.openedAt = platform::steadyMilliseconds();
    }
    const bool ownFiles = onReaderWithOwnFiles();
    const int32_t most = ownFiles ? 1 : blocksPerTask;
    // A whole-content hash keeps its value after each block, so that the
    // task can be undone from any of its polls.
    int32_t blocks = 0;
    do readStep(r, buffers, polls);
    while (!r.complete && (r.found.kind == ReadKind::Pair || r.found.kind == ReadKind::Whole) &&
           (r.hashAfterBlock[blocks] = r.hash, ++blocks < most));
    r.polls = polls.count;
    if (!ownFiles || (!r.openA && !r.openB)) return;
    if (r.complete) return r.close();
    r.closeQuietly();
    r.redoHere = true;
}

void Read::awaitTask() {
    awaitRead(ticket, pollKeyboardWhileWaiting);
    finishRead(ticket);
    ticket = noReadTicket;
    enter(ReadState::TaskDone);
}

// ---- taken ---------------------------------------------------------------------

// Step by step in the order a single reader reads: each step's polls are
// made here, and a step during which (or before which) the run waited for a
// key is done anew here, with the rest of the read. The whole life of a
// read taken is this loop: each state says what comes next.
CompareRead Read::take(void (*meanwhile)()) {
    for (;;) {
        switch (state_) {
            case ReadState::Prepared:  // nobody handed it in
                skip_ = 0;
                enter(ReadState::OnMainThread);
                break;
            case ReadState::HandedIn: awaitTask(); break;
            case ReadState::TaskDone: takeTask(meanwhile); break;
            case ReadState::InStretches: takeStretches(meanwhile); break;
            case ReadState::OnMainThread: readHere(); break;
            case ReadState::Complete:
                close();
                if (error != 0) failWithFile(*this);
                enter(ReadState::Taken);
                if (found.readAhead && found.kind == ReadKind::Pair && !openedLongAgo(*this)) found.readAhead = false;
                return found;
            case ReadState::Free:
            case ReadState::Taken: assert(false && "a read taken that is none"); return found;
        }
    }
}

CompareRead Read::doHere() { return take(nullptr); }

// The task's polls, made here; what comes after the task.
void Read::takeTask(void (*meanwhile)()) {
    skip_ = 0;
    if (keyWaitsAtHandIn != keyWaits() || redoHere) {
        undo(0);
        return enter(ReadState::OnMainThread);
    }
    for (int32_t i = 0; i < polls; ++i) {
        pollKeyboard();
        if (keyWaitsAtHandIn != keyWaits()) {
            // Poll i was made: the rest is read from its block on.
            undo(i);
            skip_ = 1;
            return enter(ReadState::OnMainThread);
        }
    }
    if (complete) return enter(ReadState::Complete);
    // The rest of a read the main thread began itself: its files are the
    // main thread's.
    if (readersOwnFiles()) return enter(ReadState::OnMainThread);
    if (found.kind == ReadKind::Pair && sizeA - done > compareBlockSize) return enter(ReadState::InStretches);
    resubmit(meanwhile);
}

// The rest of a long pair in stretches of blocks, several in flight, taken
// block by block in order: each block's poll is made here, a stretch handed
// in before a wait for a key counts for nothing after it, and where a
// stretch stopped (or the run waited for a key at a block's poll) the read
// goes on here from that block, every stretch still in flight let finish
// and dropped. The files stay the read's, open as they were.
void Read::takeStretches(void (*meanwhile)()) {
    int64_t next = done;
    runHead_ = runsInFlight_ = 0;
    blocksFromRuns = 0;
    const int64_t stretch = int64_t{blocksPerStretch} * compareBlockSize;
    auto handInRuns = [&] {
        while (runsInFlight_ < stretchesInFlight && next < sizeA && readHasRoom()) {
            BlockRun& run = runs_[(runHead_ + runsInFlight_) % stretchesInFlight];
            run = BlockRun();
            run.read = this;
            run.from = next;
            run.blocks = blocksPerStretch;
            run.keyWaitsAtHandIn = keyWaits();
            run.ticket = submitRead(BlockRun::onReader, &run, true, true);
            next = next + stretch;
            runsInFlight_ = runsInFlight_ + 1;
        }
    };
    handInRuns();
    if (meanwhile != nullptr) meanwhile();
    skip_ = 0;
    while (runsInFlight_ > 0) {
        BlockRun& run = runs_[runHead_];
        awaitRead(run.ticket, pollKeyboardWhileWaiting);
        finishRead(run.ticket);
        run.ticket = noReadTicket;
        runHead_ = (runHead_ + 1) % stretchesInFlight;
        runsInFlight_ = runsInFlight_ - 1;
        int32_t taken = 0;
        bool stop = run.keyWaitsAtHandIn != keyWaits() || run.whole < run.blocks;
        if (run.keyWaitsAtHandIn == keyWaits()) {
            for (; taken < run.whole; ++taken) {
                pollKeyboard();
                if (run.keyWaitsAtHandIn != keyWaits()) {
                    skip_ = 1;  // this block's poll is made; the block is read anew
                    stop = true;
                    break;
                }
            }
        }
        if (run.keyWaitsAtHandIn != keyWaits()) found.readAhead = false;
        done = run.from + int64_t{taken} * compareBlockSize;
        blocksFromRuns = blocksFromRuns + taken;
        if (stop) break;
        handInRuns();
        if (meanwhile != nullptr) meanwhile();
    }
    dropRuns();
    enter(ReadState::OnMainThread);
}

// The steps on the main thread until the read is complete, the first skip_
// polls made already.
void Read::readHere() {
    Polls counted{true, skip_, 0};
    while (!complete) readStep(*this, mainThreadBuffers(), counted);
    enter(ReadState::Complete);
}

// ---- undone, dropped, closed -------------------------------------------------

// The read from its open again: everything of the last try forgotten.
void Read::restart() {
    closeQuietly();
    const ReadKind kind = found.kind;
    const int32_t j = found.j, k = found.k;
    found = CompareRead();
    found.kind = kind;
    found.j = j;
    found.k = k;
    complete = false;
    error = 0;
    done = 0;
    hash = 0;
    redoHere = false;
}

// The last task again from its poll number `poll` (0: from where it began,
// from the open where it opened the files, since each step polls before it
// opens; more: the blocks before that poll stay as they were read). Only
// the tasks of a pair and of a whole-content hash have more than one poll;
// their blocks before the last are whole blocks.
void Read::undo(int32_t poll) {
    if (poll == 0 && openedInTask) return restart();
    done = taskDone + int64_t{poll} * compareBlockSize;
    hash = poll == 0 ? taskHash : hashAfterBlock[poll - 1];
    complete = false;
    error = 0;
    found.outcome = PairOutcome::Different;
    found.leftOut = LeftOut::No;
    // Read on after a wait for a key: the files were opened before it, as a
    // single reader's were.
    found.readAhead = false;
}

// The stretches still in flight let finish: they read through the read's
// files, which must stay open until then (however the read ends).
void Read::dropRuns() {
    for (; runsInFlight_ > 0; --runsInFlight_, runHead_ = (runHead_ + 1) % stretchesInFlight) {
        awaitRead(runs_[runHead_].ticket, nullptr);
        finishRead(runs_[runHead_].ticket);
        runs_[runHead_].ticket = noReadTicket;
    }
}

void Read::drop() {
    if (ticket != noReadTicket) {
        awaitRead(ticket, pollKeyboardWhileWaiting);
        finishRead(ticket);
        ticket = noReadTicket;
    }
    dropRuns();
    closeQuietly();
    enter(ReadState::Free);
}

void Read::close() {
    if (openA && failed(*this, platform::tryCloseFile(fileA), false) && openB) {
        platform::tryCloseFile(fileB);
        openB = false;
    }
    if (openB) failed(*this, platform::tryCloseFile(fileB), true);
    openA = openB = false;
}

// For a read nobody takes, or one done anew from its open.
void Read::closeQuietly() {
    if (openA) platform::tryCloseFile(fileA);
    if (openB) platform::tryCloseFile(fileB);
    openA = openB = false;
}
