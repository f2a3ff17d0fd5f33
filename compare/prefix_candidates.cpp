// The comparison of a run found with /l through prefix hashes.
//
// The pairwise turns give a file k to the first earlier file j, in catalogue
// order, that no earlier turn took and whose whole content is the start of
// k's. Here the run's files are read from their start in stretches (4 KiB,
// then twice as long each time, at most 4 MiB), all files of a stretch side
// by side. Before each stretch the files still open (not matched, longer
// than the stretch's start) are sorted into classes by the prefix hash up to
// there; a file can only be the start of, or start with, a file of its own
// class:
// - a class of one is done;
// - a class of two is compared byte by byte, as the turns would;
// - a larger class reads the stretch. A file that ends in it is a key: its
//   length and whole-content hash. Every longer file of the class reads the
//   stretch again and stops at the first key it matches (a Probe); then the
//   files that no earlier turn took, and which carry that key, are compared
//   with it in catalogue order, and on no match the Probe goes on past that
//   key. A file that ends in the stretch is compared last with the files of
//   its own length and hash.
// Keys are met in ascending length, so in catalogue order: the first match
// is the file's original, as in the turns. Groups are printed at the end, in
// the order of their originals. A file that no longer has its catalogued
// size sends the whole run, before anything is printed, to the pairwise
// turns, which name it as they meet it.
//
// Memory: 8 bytes a file (its prefix hash and its place in the classes); a
// matched file's original is kept in its entry's checksum field, which for
// every file of the run holds the run's checksum and gets it back at the end.
#include "compare/prefix_candidates.h"

#include <algorithm>
#include <vector>

#include "catalog/file_table.h"
#include "compare/borrowed_fields.h"
#include "compare/prefix_plan.h"
#include "compare/read.h"

namespace {

constexpr int64_t longestStretch = blockPowerOfTwo;  // a multiple of prefixChunk, within one block

struct Stretch {
    int64_t from, to;
};

Stretch nextStretch(const Stretch& s) {
    return {s.to, s.to + std::min(2 * (s.to - s.from), longestStretch)};
}

// Takes count reads in their order; each is planned (plan(i)) once, one to
// two windows before it is taken (take(i), false to stop), so that the plan
// of a run of a million files stays small.
constexpr std::size_t planWindow = 1024;

template <typename Plan, typename Take>
bool takeAll(std::size_t count, Plan plan, Take take) {
    clearPlan();
    for (std::size_t p = 0; p < count && p < planWindow; ++p) plan(p);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % planWindow == 0) {
            trimPlan();
            for (std::size_t p = i + planWindow; p < count && p < i + 2 * planWindow; ++p) plan(p);
        }
        if (!take(i)) return false;
    }
    return true;
}

class PrefixRun {
public:
    PrefixRun(int32_t first, int32_t last)
        : first_(first), count_(last - first + 1), checksum_(entryAt(first).checksum),
          value_(static_cast<std::size_t>(count_), 0) {
        open_.reserve(value_.size());
        for (int32_t r = 0; r <= last - first; ++r) open_.push_back(r);
    }
    // The checksums back, and no marks when the run goes to the turns.
    void restore(bool clearMarks) {
        for (int32_t r = 0; r < members(); ++r) {
            returnChecksum(entryAt(index(r)), checksum_);
            if (clearMarks) entryAt(index(r)).marks = 0;
        }
    }

    bool compare();
    void print(void (*print)(const int32_t* members, int32_t count));

private:
    struct Class {
        std::size_t begin, end;  // places in open_: the keys first, by length and hash
        std::size_t keysEnd;
        std::size_t lengthsBegin, lengthsEnd;  // places in lengths_, where probes need them
        uint32_t seed;           // the prefix hash at the stretch's start
    };
    enum class Outcome { Identical, Other, Changed };

    bool level(int32_t number, const Stretch& s);
    const Class& classAt(std::size_t place) const;
    void sortKeys(const Stretch& s);
    bool decide(int32_t number, const Stretch& s);
    bool tryKey(const Class& c, int32_t k, int32_t key, bool& joined);
    PrefixRequest segmentRequest(int32_t r, const Stretch& s) const;
    PrefixRequest probeRequest(const Class& c, int32_t k, const Stretch& s, int64_t after) const;
    std::size_t firstKey(const Class& c, int64_t length, uint32_t hash) const;
    bool probed(const Class& c, int32_t k) const { return c.keysEnd > c.begin && size(open_[c.begin]) < size(k); }

    int32_t members() const { return count_; }
    int32_t index(int32_t r) const { return first_ + r; }
    int64_t size(int32_t r) const { return entryAt(index(r)).size.get(); }
    uint32_t hash(int32_t r) const { return value_[static_cast<std::size_t>(r)]; }
    bool matched(int32_t r) const { return (entryAt(index(r)).marks & markMatched) != 0; }
    int32_t originalOf(int32_t r) const { return matchedOriginalOf(entryAt(index(r))); }
    uint32_t offsetOf(int64_t length, const Stretch& s) const { return static_cast<uint32_t>(length - s.from); }
    Outcome pair(int32_t j, int32_t k);

    int32_t first_, count_;
    int32_t checksum_;
    // Per member: the prefix hash at the stretch's start while it is open,
    // its whole-content hash once it has ended there.
    std::vector<uint32_t> value_;
    std::vector<int32_t> open_;  // sorted into classes
    std::vector<Class> classes_;
    std::vector<PrefixLength> lengths_;  // of the keys of this stretch, one per length
};

PrefixRun::Outcome PrefixRun::pair(int32_t j, int32_t k) {
    CompareRead read = takeRead(ReadKind::Pair, index(j), index(k));
    // A reader opened the two ahead: both are looked at again here, where a
    // single reader opens them (no byte read); a file changed or gone since
    // sends the run to the turns, which meet it in their order.
    if (read.outcome == PairOutcome::Identical && read.readAhead &&
        (lookAgain(index(j)) != LeftOut::No || lookAgain(index(k)) != LeftOut::No))
        return Outcome::Changed;
    switch (read.outcome) {
        case PairOutcome::Identical: {
            FileEntry& e = entryAt(index(k));
            e.marks = static_cast<uint8_t>(e.marks | markMatched);
            setMatchedOriginal(e, j);
            return Outcome::Identical;
        }
        case PairOutcome::Different: return Outcome::Other;
        // Two names of one file: the turns, which keep such a name out of
        // every group and count its file once, compare the run.
        case PairOutcome::SameFile:
        case PairOutcome::FirstLeftOut:
        case PairOutcome::SecondLeftOut: break;
    }
    return Outcome::Changed;
}

bool PrefixRun::compare() {
    Stretch s = {0, firstStretch};
    for (int32_t number = 0; !open_.empty(); ++number, s = nextStretch(s))
        if (!level(number, s)) return false;
    return true;
}

PrefixRequest PrefixRun::segmentRequest(int32_t r, const Stretch& s) const {
    PrefixRequest q;
    q.from = s.from;
    q.to = std::min(size(r), s.to);
    q.seed = hash(r);
    return q;
}

// One stretch: classes, the pairs, the stretch itself, the keys, the probes.
bool PrefixRun::level(int32_t number, const Stretch& s) {
    std::sort(open_.begin(), open_.end(), [this](int32_t a, int32_t b) {
        return hash(a) != hash(b) ? hash(a) < hash(b) : a < b;
    });
    // The classes of three or more stay in open_, moved to its front.
    classes_.clear();
    std::vector<int32_t> pairs;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < open_.size();) {
        std::size_t end = i + 1;
        const uint32_t seed = hash(open_[i]);
        while (end < open_.size() && hash(open_[end]) == seed) ++end;
        if (end - i == 2) {
            pairs.push_back(open_[i]);
            pairs.push_back(open_[i + 1]);
        } else if (end - i > 2) {
            classes_.push_back({kept, kept + (end - i), kept, 0, 0, seed});
            for (std::size_t m = i; m < end; ++m) open_[kept++] = open_[m];
        }
        i = end;
    }
    open_.resize(kept);
    // The pairs, then the stretch of every file of the wide classes.
    const std::size_t pairCount = pairs.size() / 2;
    const bool read = takeAll(
        pairCount + open_.size(),
        [&](std::size_t i) {
            if (i < pairCount) planRead(ReadKind::Pair, index(pairs[2 * i]), index(pairs[2 * i + 1]));
            else planRead(ReadKind::Segment, index(open_[i - pairCount]), number, segmentRequest(open_[i - pairCount], s));
        },
        [&](std::size_t i) {
            if (i < pairCount) return pair(pairs[2 * i], pairs[2 * i + 1]) != Outcome::Changed;
            const int32_t r = open_[i - pairCount];
            CompareRead found = takeRead(ReadKind::Segment, index(r), number, segmentRequest(r, s));
            value_[static_cast<std::size_t>(r)] = static_cast<uint32_t>(found.hash);
            return found.asCatalogued;
        });
    if (!read) return false;
    sortKeys(s);
    const bool ok = decide(number, s);
    dropRunReads(first_, first_ + members() - 1);
    // The files that go on: longer than the stretch and not matched. open_
    // is compacted in place once no read looks at its keys any more.
    std::size_t going = 0;
    for (const Class& c : classes_)
        for (std::size_t i = c.keysEnd; i < c.end; ++i)
            if (!matched(open_[i])) open_[going++] = open_[i];
    open_.resize(going);
    return ok;
}

// Each class: the files that end in the stretch first, by length, hash and
// catalogue order (the keys), then the longer ones in catalogue order. In
// that order every file comes after all its candidates, as in catalogue
// order: the shorter files, and the earlier ones of its length and hash.
void PrefixRun::sortKeys(const Stretch& s) {
    lengths_.clear();
    for (Class& c : classes_) {
        auto begin = open_.begin() + static_cast<std::ptrdiff_t>(c.begin);
        auto end = open_.begin() + static_cast<std::ptrdiff_t>(c.end);
        auto longer = std::partition(begin, end, [&](int32_t r) { return size(r) <= s.to; });
        std::sort(begin, longer, [this](int32_t a, int32_t b) {
            const int64_t sa = size(a), sb = size(b);
            return sa != sb ? sa < sb : hash(a) != hash(b) ? hash(a) < hash(b) : a < b;
        });
        std::sort(longer, end);
        c.keysEnd = static_cast<std::size_t>(longer - open_.begin());
        // The lengths of the keys, for the probes of the longer files.
        c.lengthsBegin = c.lengthsEnd = lengths_.size();
        if (c.keysEnd == c.begin || size(open_[c.begin]) == size(open_[c.end - 1])) continue;
        for (std::size_t i = c.begin; i < c.keysEnd; ++i)
            if (i == c.begin || size(open_[i]) != size(open_[i - 1]))
                lengths_.push_back({offsetOf(size(open_[i]), s), static_cast<uint32_t>(i - c.begin)});
        c.lengthsEnd = lengths_.size();
    }
}

// The place of the first key of (length, hash), or keysEnd.
std::size_t PrefixRun::firstKey(const Class& c, int64_t length, uint32_t wanted) const {
    auto begin = open_.begin() + static_cast<std::ptrdiff_t>(c.begin);
    auto end = open_.begin() + static_cast<std::ptrdiff_t>(c.keysEnd);
    auto at = std::lower_bound(begin, end, 0, [&](int32_t r, int) {
        return size(r) != length ? size(r) < length : hash(r) < wanted;
    });
    return static_cast<std::size_t>(at - open_.begin());
}

// The keys of k's class shorter than k, after `after`: the stretch of k up
// to the longest of them.
PrefixRequest PrefixRun::probeRequest(const Class& c, int32_t k, const Stretch& s, int64_t after) const {
    PrefixRequest q;
    q.from = s.from;
    q.to = std::min(size(k) - 1, s.to);
    q.seed = c.seed;
    q.after = after;
    q.keys.lengths = lengths_.data() + c.lengthsBegin;
    q.keys.lengthCount = c.lengthsEnd - c.lengthsBegin;
    q.keys.members = open_.data() + c.begin;
    q.keys.count = c.keysEnd - c.begin;
    q.keys.hashes = value_.data();
    q.keys.base = s.from;
    return q;
}

// Tries the files of the key of member `key` (its length and hash) that no
// turn took, in catalogue order, against k. false when a file has changed.
bool PrefixRun::tryKey(const Class& c, int32_t k, int32_t key, bool& joined) {
    joined = false;
    const int64_t length = size(key);
    const uint32_t wanted = hash(key);
    for (std::size_t i = firstKey(c, length, wanted); i < c.keysEnd; ++i) {
        const int32_t j = open_[i];
        if (size(j) != length || hash(j) != wanted || j >= k) break;
        if (matched(j)) continue;
        Outcome o = pair(j, k);
        if (o == Outcome::Changed) return false;
        if (o == Outcome::Identical) {
            joined = true;
            return true;
        }
    }
    return true;
}

const PrefixRun::Class& PrefixRun::classAt(std::size_t place) const {
    return *(std::upper_bound(classes_.begin(), classes_.end(), place,
                              [](std::size_t p, const Class& c) { return p < c.begin; }) -
             1);
}

// Every file of the wide classes, in the order of open_: the probes first
// (read side by side), then the decisions, each with its likely original
// (the first file of the key its probe found, or of its own length and
// hash) planned ahead.
bool PrefixRun::decide(int32_t number, const Stretch& s) {
    struct Found {
        std::size_t place;
        int32_t key;
    };
    std::vector<Found> found;
    const bool probedAll = takeAll(
        open_.size(),
        [&](std::size_t i) {
            const Class& c = classAt(i);
            if (probed(c, open_[i])) planRead(ReadKind::Probe, index(open_[i]), number, probeRequest(c, open_[i], s, s.from));
        },
        [&](std::size_t i) {
            const Class& c = classAt(i);
            const int32_t k = open_[i];
            if (!probed(c, k)) return true;
            CompareRead read = takeRead(ReadKind::Probe, index(k), number, probeRequest(c, k, s, s.from));
            if (read.matched) found.push_back({i, read.matchedMember});
            return read.asCatalogued;
        });
    if (!probedAll) return false;
    auto foundAt = [&](std::size_t i) {
        auto at = std::lower_bound(found.begin(), found.end(), i, [](const Found& f, std::size_t p) { return f.place < p; });
        return at != found.end() && at->place == i ? at->key : -1;
    };
    return takeAll(
        open_.size(),
        [&](std::size_t i) {
            const Class& c = classAt(i);
            const int32_t k = open_[i], key = foundAt(i);
            std::size_t at = c.keysEnd;
            if (key >= 0) at = firstKey(c, size(key), hash(key));
            else if (i < c.keysEnd) at = firstKey(c, size(k), hash(k));
            if (at < c.keysEnd && open_[at] < k) planRead(ReadKind::Pair, index(open_[at]), index(k));
        },
        [&](std::size_t i) {
            const Class& c = classAt(i);
            const int32_t k = open_[i];
            bool joined = false;
            int32_t key = foundAt(i);
            while (key >= 0) {
                if (!tryKey(c, k, key, joined)) return false;
                if (joined) break;
                CompareRead read = takeRead(ReadKind::Probe, index(k), number, probeRequest(c, k, s, size(key)));
                if (!read.asCatalogued) return false;
                key = read.matched ? read.matchedMember : -1;
            }
            return joined || i >= c.keysEnd || tryKey(c, k, k, joined);
        });
}

// Each group in the order of its original: the original and the files that
// joined it carry both marks while it is printed.
void PrefixRun::print(void (*print)(const int32_t* members, int32_t count)) {
    open_ = std::vector<int32_t>();
    std::vector<int32_t> joined;
    for (int32_t r = 0; r < members(); ++r)
        if (matched(r)) joined.push_back(r);
    value_ = std::vector<uint32_t>();
    std::sort(joined.begin(), joined.end(), [this](int32_t a, int32_t b) {
        return originalOf(a) != originalOf(b) ? originalOf(a) < originalOf(b) : a < b;
    });
    std::vector<int32_t> group;
    for (std::size_t i = 0; i < joined.size();) {
        const int32_t original = originalOf(joined[i]);
        group.clear();
        group.push_back(index(original));
        FileEntry& o = entryAt(index(original));
        o.marks = static_cast<uint8_t>(o.marks | markMatched | markToPrint);
        for (; i < joined.size() && originalOf(joined[i]) == original; ++i) {
            FileEntry& m = entryAt(index(joined[i]));
            m.marks = static_cast<uint8_t>(m.marks | markToPrint);
            group.push_back(index(joined[i]));
        }
        if (print != nullptr) print(group.data(), static_cast<int32_t>(group.size()));
    }
}

}  // namespace

bool comparePrefixRun(int32_t first, int32_t last, void (*print)(const int32_t* members, int32_t count)) {
    PrefixRun run(first, last);
    const bool done = run.compare();
    dropRunReads(first, last);
    if (done) run.print(print);
    run.restore(!done);
    return done;
}
