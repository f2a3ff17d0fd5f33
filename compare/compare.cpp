// The comparison of a run: every first file takes its turn against the later
// files of the run that no group has taken yet, reading both block by block
// (compareBlockSize bytes; the reads themselves, done ahead by the readers,
// are in compare/compare_reads.cpp). A run of many files of one size is
// first sorted into content classes, so that a run of distinct files costs
// one read of each file instead of a comparison of every pair.
#include "compare/compare.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "catalog/run_options.h"
#include "compare/compare_reads.h"
#include "compare/prefix_candidates.h"
#include "console/console.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace {

ComparisonMethod comparisonMethod = ComparisonMethod::Grouped;
GroupPrinter groupPrinter = {nullptr, nullptr, nullptr};
constexpr int32_t noFile = -1;

// The files of the pair are closed already (their close failing would have
// ended the run).
[[noreturn]] void lengthError(const Text& path, const char* closingPart) {
    if (groupPrinter.closeResults != nullptr) groupPrinter.closeResults();
    Text message = "Fehler! Datei '";
    message.append(maskControlCharacters(path));
    message.append("'");
    message.append(closingPart);
    showFinalMessage(false, 1, 1, message);
}

const char otherLength[] = " hat andere L\x84nge als im Dir. angegeben!";

// Compares the pair (j, k); true when the first file's whole content is
// the start of the second's (for equal sizes: the files are identical).
// Only the first file's length of the second is compared: a second file that
// has grown since the scan holds bytes its partner lacks. Two names of one
// file that the scan could not tell apart agree byte for byte, but the file
// is no duplicate of itself: listing it would have a batch file delete its
// only copy.
bool filesIdentical(int32_t j, int32_t k) {
    CompareRead read = takeRead(ReadKind::Pair, j, k);
    switch (read.outcome) {
        case PairOutcome::SecondShorter:
            lengthError(entryAt(k).path, " ist k\x81rzer als im Dir. angegeben!");
        case PairOutcome::OtherLength: lengthError(entryAt(j).path, otherLength);
        case PairOutcome::SecondOtherLength: lengthError(entryAt(k).path, otherLength);
        case PairOutcome::Identical: return true;
        case PairOutcome::SameFile:
        case PairOutcome::Different: break;
    }
    return false;
}

void markPair(int32_t index) {
    FileEntry entry;
    getEntry(index, entry);
    entry.marks = static_cast<uint8_t>(entry.marks | markMatched | markToPrint);
    putEntry(index, entry);
}

bool isMatched(int32_t index) { return (entryAt(index).marks & markMatched) != 0; }

// The first key of a file: a hash of its first and its last bytes. false
// when the file no longer has its catalogued size as far as the samples show
// (then the run is compared pairwise, which names the file with the proper
// message).
bool hashSample(int32_t index, uint64_t& hash, bool& whole) {
    CompareRead read = takeRead(ReadKind::Sample, index, 0);
    hash = read.hash;
    whole = read.whole;
    return read.asCatalogued;
}

// The second key, for files whose samples agree with two or more others: a
// hash of the whole content.
bool hashWhole(int32_t index, uint64_t& hash) {
    CompareRead read = takeRead(ReadKind::Whole, index, 0);
    hash = read.hash;
    return read.asCatalogued;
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
    clearPlan();
    for (int32_t i = first; i <= last; ++i) planRead(ReadKind::Sample, i, 0);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = {0, 0, first + static_cast<int32_t>(i)};
        bool whole = false;
        if (!hashSample(keys[i].index, keys[i].sample, whole)) return contentClasses(first, last, false);
        coveredWhole = coveredWhole && whole;
    }
    if (!coveredWhole) {
        std::sort(keys.begin(), keys.end());
        std::vector<std::size_t> wholeToHash;  // places in keys, in the order they are hashed
        for (std::size_t i = 0; i < n;) {
            std::size_t end = i + 1;
            while (end < n && keys[end].sample == keys[i].sample) ++end;
            if (end - i >= 3)
                for (std::size_t k = i; k < end; ++k) wholeToHash.push_back(k);
            i = end;
        }
        clearPlan();
        for (std::size_t k : wholeToHash) planRead(ReadKind::Whole, keys[k].index, 0);
        for (std::size_t k : wholeToHash)
            if (!hashWhole(keys[k].index, keys[k].whole)) return contentClasses(first, last, false);
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (keys[i].sameContent(keys[i + 1]))
            next[static_cast<std::size_t>(keys[i].index - first)] = keys[i + 1].index;
    return next;
}

// The pairs of j's turn, planned before the first is taken: which are
// compared is known at its start (a turn marks only the files it compares).
void planTurn(int32_t j, int32_t first, const std::vector<int32_t>& nextInClass) {
    clearPlan();
    for (int32_t k = nextInClass[static_cast<std::size_t>(j - first)]; k != noFile;
         k = nextInClass[static_cast<std::size_t>(k - first)])
        if (!isMatched(k)) planRead(ReadKind::Pair, j, k);
}

}  // namespace

bool groupedRun(int32_t first, int32_t last) {
    return comparisonMethod == ComparisonMethod::Grouped && !runOptions().mixedLengths &&
           last - first >= 2;
}

bool prefixRun(int32_t first, int32_t last) {
    return comparisonMethod == ComparisonMethod::Grouped && runOptions().mixedLengths && last - first >= 2;
}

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
    beginRun(first, last);
    FileEntry entry;
    for (int32_t i = first; i <= last; ++i) {
        getEntry(i, entry);
        entry.marks = 0;
        putEntry(i, entry);
    }
    if (prefixRun(first, last) && comparePrefixRun(first, last, groupPrinter.printGroupOf)) return endRun(last);
    const std::vector<int32_t> nextInClass = contentClasses(first, last, groupedRun(first, last));
    for (int32_t j = first; j < last; ++j) {
        if (isMatched(j)) continue;
        planTurn(j, first, nextInClass);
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
    endRun(last);
}

bool nextCandidateRun(int32_t from, int32_t& first, int32_t& last) {
    for (int32_t i = from; i < fileCount - 1; ++i) {
        if (!entriesMatch(entryAt(i), entryAt(i + 1))) continue;
        first = i;
        while (i + 1 < fileCount && entriesMatch(entryAt(i), entryAt(i + 1))) ++i;
        last = i;
        return true;
    }
    return false;
}

void findCandidateRuns() {
    beginComparison();
    int32_t first = 0, last = -1;
    while (nextCandidateRun(last + 1, first, last)) compareRun(first, last);
}
