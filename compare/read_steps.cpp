// The steps of the comparison's reads (see compare/read.h): a sample, a
// whole-content hash a block at a time, a block of a pair, a stretch of a
// /l run with its prefix hash.
#include "compare/read.h"

#include <algorithm>
#include <cstring>

#include "catalog/file_table.h"
#include "compare/content_hash.h"
#include "compare/same_file.h"
#include "console/console.h"

namespace {

constexpr int32_t sampleSize = 4096;
constexpr int32_t chunkSize = readerBufferSize;

// Where a file of the read no longer is the file catalogued, or cannot be
// read: the read ends there, its files stay open until closeRead. The first
// file named is the one a single reader meets first.
void leaveOut(Read& r, bool second, LeftOut why) {
    if (r.found.leftOut == LeftOut::No) {
        r.found.leftOut = why;
        if (r.found.kind == ReadKind::Pair)
            r.found.outcome = second ? PairOutcome::SecondLeftOut : PairOutcome::FirstLeftOut;
    }
    r.complete = true;
}

bool unreadable(Read& r, bool second, int32_t error) {
    if (error != 0) leaveOut(r, second, LeftOut::Unreadable);
    return error != 0;
}

// A reader that finds too many files open leaves the read to the main
// thread, which waits until others are closed.
constexpr int32_t descriptorWaits = 2000;  // of a millisecond each

int32_t openCatalogued(const ReadFile& f, platform::FileHandle& file, platform::OpenFileFacts& facts,
                       bool onMainThread) {
    int32_t error = platform::tryOpenCatalogued(f.openPath, f.identity, file, facts);
    for (int32_t wait = 0; onMainThread && platform::tooManyFilesOpen(error) && wait < descriptorWaits; ++wait) {
        pollKeyboardWhileWaiting();
        platform::sleepMilliseconds(1);
        error = platform::tryOpenCatalogued(f.openPath, f.identity, file, facts);
    }
    return error;
}

// The very file catalogued, with its catalogued size; else the read ends
// with the file left out.
bool openFile(Read& r, bool second, bool onMainThread) {
    const ReadFile& f = second ? r.b : r.a;
    platform::FileHandle& file = second ? r.fileB : r.fileA;
    bool& open = second ? r.openB : r.openA;
    open = false;
    if (!f.known) {
        leaveOut(r, second, LeftOut::Changed);
        return false;
    }
    platform::OpenFileFacts facts;
    const int32_t error = openCatalogued(f, file, facts, onMainThread);
    if (error == 0) open = true;
    if (error == platform::notTheCataloguedFile || (error == 0 && facts.size != f.size)) {
        leaveOut(r, second, LeftOut::Changed);
    } else if (error != 0 && platform::tooManyFilesOpen(error) && !onMainThread) {
        r.redoHere = true;
        r.complete = true;
    } else {
        unreadable(r, second, error);
    }
    return error == 0 && !r.complete;
}

}  // namespace

LeftOut lookAgain(int32_t index) {
    ReadFile f;
    describe(f, entryAt(index));
    if (!f.known) return LeftOut::Changed;
    int64_t size = 0;
    const int32_t error = platform::tryLookAtCatalogued(f.openPath, f.identity, size);
    if (error == platform::notTheCataloguedFile) return LeftOut::Changed;
    if (error != 0) return LeftOut::Unreadable;
    return size == f.size ? LeftOut::No : LeftOut::Changed;
}

namespace {

// The first key of a file: a hash of its first and its last sampleSize
// bytes, which is all of a file of up to twice that size; and whether the
// file is still the one catalogued, as far as the samples show.
void sampleStep(Read& r, ReaderBuffers& buffers, Polls& polls) {
    polls.poll();
    if (!openFile(r, false, polls.onMainThread)) return;
    r.complete = true;
    const int64_t size = r.sizeA;
    int32_t head = 0;
    if (unreadable(r, false, platform::tryReadFile(r.fileA, buffers.a, 2 * sampleSize, head))) return r.close();
    uint64_t hash = hashBlock(0, buffers.a, static_cast<std::size_t>(head));
    r.found.whole = size <= 2 * sampleSize;
    bool sized = head == size;
    if (!r.found.whole) {
        int32_t tail = 0;
        if (unreadable(r, false, platform::tryReadFileAt(r.fileA, buffers.b, sampleSize, size - sampleSize, tail)))
            return r.close();
        hash = hashBlock(hash, buffers.b, static_cast<std::size_t>(tail));
        sized = head == 2 * sampleSize && tail == sampleSize;
    }
    if (!sized) leaveOut(r, false, LeftOut::Changed);
    r.found.asCatalogued = sized;
    r.found.hash = hash;
    r.close();
}

// The second key, for files whose samples agree with two or more others: a
// hash of the whole content, one block a step.
void wholeStep(Read& r, ReaderBuffers& buffers) {
    int32_t inBlock = 0, count = 0;
    do {
        const int32_t want = std::min(chunkSize, compareBlockSize - inBlock);
        if (unreadable(r, false, platform::tryReadFileAt(r.fileA, buffers.a, want, r.done, count))) return;
        r.hash = hashBlock(r.hash, buffers.a, static_cast<std::size_t>(count));
        r.done += count;
        inBlock += count;
        if (count < want) {
            r.found.hash = r.hash;
            r.found.asCatalogued = r.done == r.sizeA;
            if (!r.found.asCatalogued) leaveOut(r, false, LeftOut::Changed);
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
// cannot change the outcome. false: a read failed, and the file is left out.
bool compareBlock(Read& r, int64_t at, ReaderBuffers& buffers, BlockCounts& block) {
    block = BlockCounts{0, 0, true};
    bool secondEnded = false;
    while (block.countA < compareBlockSize) {
        int32_t want = std::min(chunkSize, compareBlockSize - block.countA);
        int32_t a = 0, b = 0;
        const int64_t offsetA = at + block.countA, offsetB = at + block.countB;
        if (unreadable(r, false, platform::tryReadFileAt(r.fileA, buffers.a, want, offsetA, a))) return false;
        if (!secondEnded && unreadable(r, true, platform::tryReadFileAt(r.fileB, buffers.b, want, offsetB, b)))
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

// Each file's size as it is now, once its read has ended; false where a
// file is left out (changed, or no longer to be asked).
bool asCataloguedNow(Read& r, platform::OpenFileFacts& a, platform::OpenFileFacts& b) {
    if (unreadable(r, false, platform::tryOpenFileFacts(r.fileA, a))) return false;
    if (a.size != r.sizeA) {
        leaveOut(r, false, LeftOut::Changed);
        return false;
    }
    if (unreadable(r, true, platform::tryOpenFileFacts(r.fileB, b))) return false;
    if (b.size != r.sizeB) {
        leaveOut(r, true, LeftOut::Changed);
        return false;
    }
    return true;
}

// One block of the pair (j, k); once the first file has ended: whether its
// whole content is the start of the second's (for equal sizes: whether the
// files are identical). A second block that ends before the first's means
// that one of the two changed; their sizes now tell which.
void pairStep(Read& r, ReaderBuffers& buffers) {
    BlockCounts block;
    if (!compareBlock(r, r.done, buffers, block)) return;
    platform::OpenFileFacts a, b;
    if (block.countB < block.countA) {
        if (asCataloguedNow(r, a, b)) leaveOut(r, true, LeftOut::Changed);
        return;
    }
    r.done += block.countA;
    if (!block.equal) return endPair(r, PairOutcome::Different);
    // A short block is the end of the first file: the read of 0 bytes that
    // would follow cannot change the outcome.
    if (block.countA == compareBlockSize) return;
    if (r.done != r.sizeA) return leaveOut(r, false, LeftOut::Changed);
    // Only the first file's length of the second was compared: whether the
    // second has grown, and whether the two are one file under two names, is
    // asked only of pairs that matched, off the path of the rest.
    if (!asCataloguedNow(r, a, b)) return;
    r.found.second = b;
    endPair(r, sameFile(a, b) ? PairOutcome::SameFile : PairOutcome::Identical);
}


// A stretch of a file with its prefix hash, one step (a stretch is at most
// one block): a Segment gives the hash at its end, a Probe the first key
// whose length it reaches with that key's hash. Either reads only while the
// file is the one catalogued (its size checked at the open).
void prefixStep(Read& r, ReaderBuffers& buffers, Polls& polls) {
    polls.poll();
    if (!openFile(r, false, polls.onMainThread)) return;
    r.complete = true;
    const PrefixRequest& q = r.request;
    const bool probe = r.found.kind == ReadKind::Probe;
    PrefixHasher hasher(q.from, q.seed);
    if (probe) hasher.watch(q.keys, q.after, q.to);
    bool sized = true;
    while (sized && hasher.position() < q.to && !(probe && hasher.watchDone())) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(chunkSize, q.to - hasher.position()));
        int32_t got = 0;
        if (unreadable(r, false, platform::tryReadFileAt(r.fileA, buffers.a, want, hasher.position(), got)))
            return r.close();
        hasher.add(buffers.a, static_cast<std::size_t>(got));
        sized = got == want;
    }
    if (!sized) leaveOut(r, false, LeftOut::Changed);
    r.found.asCatalogued = sized;
    r.found.hash = hasher.value();
    r.found.matched = probe && hasher.found();
    if (r.found.matched) r.found.matchedMember = hasher.matchedMember();
    r.close();
}


}  // namespace

void Polls::poll() {
    if (onMainThread && count >= skip) pollKeyboard();
    count = count + 1;
}

bool isOneStep(ReadKind kind) {
    return kind == ReadKind::Sample || kind == ReadKind::Segment || kind == ReadKind::Probe;
}

// One step of the read: its keyboard poll, the open where none was made
// yet, then at most one block. A read done in the step that opened it is
// closed at once; a longer one when it is taken (a step done anew reads from
// the files as they were opened).
void readStep(Read& r, ReaderBuffers& buffers, Polls& polls) {
    const bool oneStep = isOneStep(r.found.kind);
    r.openedInStep = oneStep || !r.openA;
    if (r.found.kind == ReadKind::Sample) return sampleStep(r, buffers, polls);
    if (oneStep) return prefixStep(r, buffers, polls);
    polls.poll();
    const bool main = polls.onMainThread;
    if (r.found.kind == ReadKind::Whole) {
        if (r.openedInStep && !openFile(r, false, main)) return r.close();
        wholeStep(r, buffers);
    } else {
        if (r.openedInStep && (!openFile(r, false, main) || !openFile(r, true, main))) return r.close();
        pairStep(r, buffers);
    }
    if (r.complete && r.openedInStep) r.close();
}

// Whole blocks from `from` on while both files give all of a block and the
// bytes agree; the first block that is not so ends the stretch (whatever
// the reason: a difference, an end, a failed read), and the main thread
// reads that one itself.
void BlockRun::onReader(void* job, ReaderBuffers& buffers) {
    BlockRun& run = *static_cast<BlockRun*>(job);
    const Read& r = *run.read;
    run.whole = 0;
    for (int32_t b = 0; b < run.blocks; ++b) {
        const int64_t at = run.from + int64_t{b} * compareBlockSize;
        for (int32_t inBlock = 0; inBlock < compareBlockSize;) {
            const int32_t want = std::min(chunkSize, compareBlockSize - inBlock);
            int32_t a = 0, c = 0;
            if (platform::tryReadFileAt(r.fileA, buffers.a, want, at + inBlock, a) != 0 || a != want) return;
            if (platform::tryReadFileAt(r.fileB, buffers.b, want, at + inBlock, c) != 0 || c != want) return;
            if (std::memcmp(buffers.a, buffers.b, static_cast<std::size_t>(want)) != 0) return;
            inBlock += want;
        }
        run.whole = b + 1;
    }
}
