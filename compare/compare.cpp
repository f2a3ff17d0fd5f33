// The comparison of a run: every first file takes its turn against the later
// files of the run that no group has taken yet, reading both block by block
// (compareBlockSize bytes) in chunks of compareChunkSize bytes, into the two
// small buffers reserved once for the process. A run
// of many files of one size is first sorted into content classes, so that a
// run of distinct files costs one read of each file instead of a comparison
// of every pair.
#include "compare/compare.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "catalog/run_options.h"
#include "compare/content_hash.h"
#include "console/console.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace {

uint8_t* compareBufferA = nullptr;
uint8_t* compareBufferB = nullptr;
ComparisonMethod comparisonMethod = ComparisonMethod::Grouped;
GroupPrinter groupPrinter = {nullptr, nullptr};
constexpr int32_t noFile = -1;

// The two buffers hold one chunk of a block each, reserved once.
constexpr int32_t compareChunkSize = 128 * 1024;

void reserveBuffers() {
    static std::unique_ptr<uint8_t[]> a(new uint8_t[compareChunkSize]);
    static std::unique_ptr<uint8_t[]> b(new uint8_t[compareChunkSize]);
    compareBufferA = a.get();
    compareBufferB = b.get();
}

[[noreturn]] void lengthError(platform::FileHandle first, platform::FileHandle second,
                              const Text& path, const char* closingPart) {
    platform::closeFile(first);
    platform::closeFile(second);
    if (groupPrinter.closeResults != nullptr) groupPrinter.closeResults();
    Text message = "Fehler! Datei '";
    message.append(maskControlCharacters(path));
    message.append("'");
    message.append(closingPart);
    showFinalMessage(false, 1, 1, message);
}

const char otherLength[] = " hat andere L\x84nge als im Dir. angegeben!";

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
BlockCounts compareBlock(platform::FileHandle first, platform::FileHandle second) {
    BlockCounts block{0, 0, true};
    bool secondEnded = false;
    while (block.countA < compareBlockSize) {
        int32_t want = std::min(compareChunkSize, compareBlockSize - block.countA);
        int32_t a = platform::readFile(first, compareBufferA, want);
        int32_t b = secondEnded ? 0 : platform::readFile(second, compareBufferB, want);
        secondEnded = secondEnded || b < want;
        block.countA += a;
        block.countB += b;
        if (block.countB < block.countA) return block;
        if (block.equal && std::memcmp(compareBufferA, compareBufferB, static_cast<std::size_t>(a)) != 0)
            block.equal = false;
        if (a < want) break;
    }
    return block;
}

// Compares the pair (j, k); true when the first file's whole content is
// the start of the second's (for equal sizes: the files are identical).
bool filesIdentical(int32_t j, int32_t k) {
    FileEntry entry;
    getEntry(j, entry);
    const Text firstPath = entry.path;
    getEntry(k, entry);
    const Text secondPath = entry.path;
    platform::FileHandle first = platform::openForReading(firstPath);
    platform::FileHandle second = platform::openForReading(secondPath);
    int64_t total = 0;
    for (;;) {
        pollKeyboard();
        BlockCounts block = compareBlock(first, second);
        if (block.countB < block.countA)
            lengthError(first, second, secondPath, " ist k\x81rzer als im Dir. angegeben!");
        total += block.countA;
        if (!block.equal) {
            platform::closeFile(first);
            platform::closeFile(second);
            return false;
        }
        // A short block is the end of the first file: the read of 0 bytes
        // that would follow cannot change the outcome.
        if (block.countA < compareBlockSize) break;
    }
    getEntry(j, entry);
    if (total != entry.size.get()) lengthError(first, second, firstPath, otherLength);
    // Only the first file's length of the second was compared: a second
    // file that has grown since the scan holds bytes its partner lacks.
    const platform::OpenFileFacts firstFacts = platform::openFileFacts(first);
    const platform::OpenFileFacts secondFacts = platform::openFileFacts(second);
    getEntry(k, entry);
    if (secondFacts.size != entry.size.get()) lengthError(first, second, secondPath, otherLength);
    // Two names of one file that the scan could not tell apart agree byte
    // for byte, but the file is no duplicate of itself: listing it would
    // have a batch file delete its only copy. Asked only of pairs that
    // matched, off the path of the rest.
    const bool oneFile = sameFile(firstFacts, secondFacts);
    platform::closeFile(first);
    platform::closeFile(second);
    return !oneFile;
}

void markPair(int32_t index) {
    FileEntry entry;
    getEntry(index, entry);
    entry.marks = static_cast<uint8_t>(entry.marks | markMatched | markToPrint);
    putEntry(index, entry);
}

bool isMatched(int32_t index) { return (entryAt(index).marks & markMatched) != 0; }

constexpr int32_t sampleSize = 4096;

// The first key of a file: a hash of its first and its last sampleSize
// bytes, which is all of a file of up to twice that size. false when the file
// no longer has its catalogued size as far as the samples show (then the run
// is compared pairwise, which names the file with the proper message).
bool hashSample(int32_t index, uint64_t& hash, bool& whole) {
    const FileEntry& entry = entryAt(index);
    const int64_t size = entry.size.get();
    pollKeyboard();
    platform::FileHandle file = platform::openForReading(entry.path);
    int32_t head = platform::readFile(file, compareBufferA, 2 * sampleSize);
    hash = hashBlock(0, compareBufferA, static_cast<std::size_t>(head));
    bool asCatalogued;
    whole = size <= 2 * sampleSize;
    if (whole) {
        asCatalogued = head == size;
    } else {
        int32_t tail = platform::readFileAt(file, compareBufferB, sampleSize, size - sampleSize);
        hash = hashBlock(hash, compareBufferB, static_cast<std::size_t>(tail));
        asCatalogued = head == 2 * sampleSize && tail == sampleSize;
    }
    platform::closeFile(file);
    return asCatalogued;
}

// The second key, for files whose samples agree with two or more others: a
// hash of the whole content.
bool hashWhole(int32_t index, uint64_t& hash) {
    const FileEntry& entry = entryAt(index);
    platform::FileHandle file = platform::openForReading(entry.path);
    hash = 0;
    int64_t total = 0;
    int32_t count;
    do {
        pollKeyboard();
        count = platform::readFile(file, compareBufferA, compareChunkSize);
        hash = hashBlock(hash, compareBufferA, static_cast<std::size_t>(count));
        total += count;
    } while (count == compareChunkSize);
    platform::closeFile(file);
    return total == entry.size.get();
}

struct ContentKey {
    uint64_t sample;  // hash of the first and last bytes
    uint64_t whole;   // hash of the whole content where samples collide, else 0
    int32_t index;
    bool operator<(const ContentKey& o) const {
        return sample != o.sample ? sample < o.sample : whole != o.whole ? whole < o.whole : index < o.index;
    }
    bool sameContent(const ContentKey& o) const { return sample == o.sample && whole == o.whole; }
};

// nextInClass[i - first]: the next position of the run whose content key
// equals that of i, or noFile. With pairwise comparison every file is in one
// class. Files are keyed by samples of their head and tail; where three or
// more share a sample and the samples do not cover them whole, by their whole
// content, so that neither a run of distinct files that differ only somewhere
// in the middle nor a group of copies costs much more than one read of each.
std::vector<int32_t> contentClasses(int32_t first, int32_t last, bool grouped) {
    std::size_t n = static_cast<std::size_t>(last - first + 1);
    std::vector<int32_t> next(n, noFile);
    if (!grouped) {
        for (std::size_t i = 0; i + 1 < n; ++i) next[i] = first + static_cast<int32_t>(i) + 1;
        return next;
    }
    std::vector<ContentKey> keys(n);
    bool coveredWhole = true;  // the files of a run have one size: all or none
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = {0, 0, first + static_cast<int32_t>(i)};
        bool whole = false;
        if (!hashSample(keys[i].index, keys[i].sample, whole)) return contentClasses(first, last, false);
        coveredWhole = coveredWhole && whole;
    }
    if (!coveredWhole) {
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < n;) {
            std::size_t end = i + 1;
            while (end < n && keys[end].sample == keys[i].sample) ++end;
            if (end - i >= 3)
                for (std::size_t k = i; k < end; ++k)
                    if (!hashWhole(keys[k].index, keys[k].whole)) return contentClasses(first, last, false);
            i = end;
        }
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (keys[i].sameContent(keys[i + 1]))
            next[static_cast<std::size_t>(keys[i].index - first)] = keys[i + 1].index;
    return next;
}

bool groupedRun(int32_t first, int32_t last) {
    return comparisonMethod == ComparisonMethod::Grouped && !runOptions().mixedLengths &&
           last - first >= 2;
}

}  // namespace

void setComparisonMethod(ComparisonMethod method) { comparisonMethod = method; }

void setGroupPrinter(const GroupPrinter& printer) { groupPrinter = printer; }

bool entriesMatch(const FileEntry& a, const FileEntry& b) {
    if (a.checksum != b.checksum) return false;
    const int64_t aSize = a.size.get(), bSize = b.size.get();
    if (aSize == bSize) return true;
    // An empty file would be the start of every file, and a group with it
    // would have DEL_DUP.BAT delete the only copy of the other's bytes.
    return runOptions().mixedLengths && aSize != 0 && bSize != 0;
}

bool sameFile(const platform::OpenFileFacts& a, const platform::OpenFileFacts& b) {
    if (a.identity == b.identity) return true;
    return a.identity.index == b.identity.index && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

void compareRun(int32_t first, int32_t last) {
    if (compareBufferA == nullptr) reserveBuffers();
    FileEntry entry;
    for (int32_t i = first; i <= last; ++i) {
        getEntry(i, entry);
        entry.marks = 0;
        putEntry(i, entry);
    }
    const std::vector<int32_t> nextInClass = contentClasses(first, last, groupedRun(first, last));
    for (int32_t j = first; j < last; ++j) {
        if (isMatched(j)) continue;
        bool found = false;
        for (int32_t k = nextInClass[static_cast<std::size_t>(j - first)]; k != noFile;
             k = nextInClass[static_cast<std::size_t>(k - first)]) {
            if (isMatched(k)) continue;
            pollKeyboard();
            if (filesIdentical(j, k)) {
                markPair(j);
                markPair(k);
                found = true;
            }
        }
        // Only this turn can have marked entries to print, all from j on; a
        // turn that found nothing would print nothing.
        if (found && groupPrinter.printGroup != nullptr) groupPrinter.printGroup(j, last);
    }
}

void findCandidateRuns() {
    int32_t i = 0;
    FileEntry a, b;
    while (i < fileCount - 1) {
        getEntry(i, a);
        getEntry(i + 1, b);
        if (entriesMatch(a, b)) {
            int32_t first = i;
            for (;;) {
                i = i + 1;
                if (i == fileCount - 1) break;
                getEntry(i, a);
                getEntry(i + 1, b);
                if (!entriesMatch(a, b)) break;
            }
            compareRun(first, i);
        }
        i = i + 1;
    }
}
