// The life of one read of the comparison (compare/read.h): prepared, handed
// in, taken step by step, undone and redone after a wait for a key, dropped.
#include "compare/read.h"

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

// The unhandled end of a failed close, naming the file as the scan listed it.
[[noreturn]] void failWithFile(const Read& r) {
    platform::failUnhandled(r.error, displayPath(entryAt(r.errorInSecond ? r.found.k : r.found.j).path));
}

}  // namespace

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
    runHead = runsInFlight = 0;
    ticket = noReadTicket;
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
    ahead = isAhead;
    keyWaitsAtHandIn = keyWaits();
    ticket = submitRead(onReader, this, !ahead, isHeavy(*this));
}

namespace {

void waitForReader(Read& r) {
    if (r.ticket == noReadTicket) return;
    awaitRead(r.ticket, pollKeyboardWhileWaiting);
    finishRead(r.ticket);
    r.ticket = noReadTicket;
}

// The read from its open again: everything of the last try forgotten.
void restart(Read& r) {
    r.closeQuietly();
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
    r.redoHere = false;
}

}  // namespace

// Step by step in the order a single reader reads: each step's polls are
// made here, and a step during which (or before which) the run waited for a
// key is done anew here, with the rest of the read.
CompareRead Read::take(void (*meanwhile)()) {
    for (;;) {
        waitForReader(*this);
        if (keyWaitsAtHandIn != keyWaits() || redoHere) {
            undo(0);
            readHere(0);
            return found;
        }
        for (int32_t i = 0; i < polls; ++i) {
            pollKeyboard();
            if (keyWaitsAtHandIn != keyWaits()) {
                // Poll i was made: the rest is read from its block on.
                undo(i);
                readHere(1);
                return found;
            }
        }
        if (complete) {
            close();
            if (error != 0) failWithFile(*this);
            return found;
        }
        // The rest of a read the main thread began itself: its files are
        // the main thread's.
        if (readersOwnFiles()) {
            readHere(0);
            return found;
        }
        if (found.kind == ReadKind::Pair && sizeA - done > compareBlockSize) return takeInBlockRuns(meanwhile);
        keyWaitsAtHandIn = keyWaits();
        ticket = submitRead(onReader, this, true, isHeavy(*this));
        if (meanwhile != nullptr) meanwhile();
    }
}

// The rest of a long pair in stretches of blocks, several in flight, taken
// block by block in order: each block's poll is made here, a stretch handed
// in before a wait for a key counts for nothing after it, and where a
// stretch stopped (or the run waited for a key at a block's poll) the read
// goes on here from that block, every stretch still in flight let finish
// and dropped. The files stay the read's, open as they were.
CompareRead Read::takeInBlockRuns(void (*meanwhile)()) {
    int64_t next = done;
    runHead = runsInFlight = 0;
    blocksFromRuns = 0;
    const int64_t stretch = int64_t{blocksPerStretch} * compareBlockSize;
    auto handInRuns = [&] {
        while (runsInFlight < stretchesInFlight && next < sizeA && readHasRoom()) {
            BlockRun& run = runs[(runHead + runsInFlight) % stretchesInFlight];
            run = BlockRun();
            run.read = this;
            run.from = next;
            run.blocks = blocksPerStretch;
            run.keyWaitsAtHandIn = keyWaits();
            run.ticket = submitRead(BlockRun::onReader, &run, true, true);
            next = next + stretch;
            runsInFlight = runsInFlight + 1;
        }
    };
    handInRuns();
    if (meanwhile != nullptr) meanwhile();
    int32_t skip = 0;
    while (runsInFlight > 0) {
        BlockRun& run = runs[runHead];
        awaitRead(run.ticket, pollKeyboardWhileWaiting);
        finishRead(run.ticket);
        run.ticket = noReadTicket;
        runHead = (runHead + 1) % stretchesInFlight;
        runsInFlight = runsInFlight - 1;
        int32_t taken = 0;
        bool stop = run.keyWaitsAtHandIn != keyWaits() || run.whole < run.blocks;
        if (run.keyWaitsAtHandIn == keyWaits()) {
            for (; taken < run.whole; ++taken) {
                pollKeyboard();
                if (run.keyWaitsAtHandIn != keyWaits()) {
                    skip = 1;  // this block's poll is made; the block is read anew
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
    readHere(skip);
    return found;
}

// The stretches still in flight let finish: they read through the read's
// files, which must stay open until then (however the read ends).
void Read::dropRuns() {
    for (; runsInFlight > 0; --runsInFlight, runHead = (runHead + 1) % stretchesInFlight) {
        awaitRead(runs[runHead].ticket, nullptr);
        finishRead(runs[runHead].ticket);
        runs[runHead].ticket = noReadTicket;
    }
}

CompareRead Read::doHere() {
    readHere(0);
    return found;
}

void Read::drop() {
    waitForReader(*this);
    dropRuns();
    closeQuietly();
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

void Read::readHere(int32_t skip) {
    stepsHere(skip);
    close();
    if (error != 0) failWithFile(*this);
}

// Only the tasks of a pair and of a whole-content hash have more than one
// poll; their blocks before the last are whole blocks.
void Read::undo(int32_t poll) {
    if (poll == 0 && openedInTask) return restart(*this);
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
