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
#include "compare/prefix_candidates.h"

#include <algorithm>
#include <vector>

#include "catalog/file_table.h"

namespace {

constexpr int64_t firstStretch = 4096;
constexpr int64_t longestStretch = 4 * 1024 * 1024;  // a multiple of prefixChunk, within one block

struct Stretch {
    int64_t from, to;
};

Stretch stretchOf(int32_t level) {
    int64_t from = 0, length = firstStretch;
    for (int32_t i = 0; i < level; ++i) {
        from += length;
        length = std::min(2 * length, longestStretch);
    }
    return {from, from + length};
}

class PrefixRun {
public:
    PrefixRun(int32_t first, int32_t last)
        : first_(first), value_(static_cast<std::size_t>(last - first + 1), 0) {
        open_.reserve(value_.size());
        for (int32_t r = 0; r <= last - first; ++r) open_.push_back(r);
    }

    bool compare();
    void print(void (*print)(int32_t first, int32_t last));

private:
    struct Class {
        std::size_t begin, end;          // places in open_
        std::size_t keysBegin, keysEnd;  // places in keys_
        uint64_t seed;                   // the prefix hash at the stretch's start
    };
    enum class Outcome { Identical, Other, Changed };

    bool level(int32_t number);
    bool resolvePairs(const std::vector<int32_t>& pairs);
    bool readStretch(int32_t number, const Stretch& s);
    void makeKeys(const Stretch& s);
    bool decide(int32_t number, const Stretch& s, std::vector<int32_t>& next);
    bool candidates(const Class& c, int32_t k, uint32_t offset, uint64_t hash, bool& joined);
    PrefixRequest probeRequest(const Class& c, int32_t k, const Stretch& s, int64_t after) const;
    const PrefixKey* firstKey(const Class& c, uint32_t offset, uint64_t hash) const;
    // A length in the stretch as the keys hold it.
    uint32_t offsetOf(int64_t length, const Stretch& s) const { return static_cast<uint32_t>(length - s.from); }

    int32_t index(int32_t r) const { return first_ + r; }
    int64_t size(int32_t r) const { return entryAt(index(r)).size.get(); }
    bool matched(int32_t r) const { return (entryAt(index(r)).marks & markMatched) != 0; }
    Outcome pair(int32_t j, int32_t k);

    int32_t first_;
    // Per member: the prefix hash at the stretch's start while it is open,
    // its whole-content hash once it has ended, its original once matched.
    std::vector<uint64_t> value_;
    std::vector<int32_t> open_;  // sorted into classes
    std::vector<Class> classes_;
    std::vector<PrefixKey> keys_;
};

PrefixRun::Outcome PrefixRun::pair(int32_t j, int32_t k) {
    CompareRead read = takeRead(ReadKind::Pair, index(j), index(k));
    switch (read.outcome) {
        case PairOutcome::Identical:
            entryAt(index(k)).marks = static_cast<uint8_t>(entryAt(index(k)).marks | markMatched);
            value_[static_cast<std::size_t>(k)] = static_cast<uint64_t>(j);
            return Outcome::Identical;
        case PairOutcome::SameFile:
        case PairOutcome::Different: return Outcome::Other;
        case PairOutcome::SecondShorter:
        case PairOutcome::OtherLength:
        case PairOutcome::SecondOtherLength: break;
    }
    return Outcome::Changed;
}

bool PrefixRun::compare() {
    for (int32_t number = 0; !open_.empty(); ++number)
        if (!level(number)) return false;
    return true;
}

// One stretch: classes, the pairs, the stretch itself, the keys, the probes.
bool PrefixRun::level(int32_t number) {
    const Stretch s = stretchOf(number);
    std::sort(open_.begin(), open_.end(), [this](int32_t a, int32_t b) {
        const uint64_t va = value_[static_cast<std::size_t>(a)], vb = value_[static_cast<std::size_t>(b)];
        return va != vb ? va < vb : a < b;
    });
    // The classes of three or more stay in open_, moved to its front.
    classes_.clear();
    std::vector<int32_t> pairs;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < open_.size();) {
        std::size_t end = i + 1;
        const uint64_t seed = value_[static_cast<std::size_t>(open_[i])];
        while (end < open_.size() && value_[static_cast<std::size_t>(open_[end])] == seed) ++end;
        if (end - i == 2) {
            pairs.push_back(open_[i]);
            pairs.push_back(open_[i + 1]);
        } else if (end - i > 2) {
            classes_.push_back({kept, kept + (end - i), 0, 0, seed});
            for (std::size_t m = i; m < end; ++m) open_[kept++] = open_[m];
        }
        i = end;
    }
    open_.resize(kept);
    clearPlan();
    for (std::size_t i = 0; i < pairs.size(); i += 2) planRead(ReadKind::Pair, index(pairs[i]), index(pairs[i + 1]));
    for (int32_t r : open_) {
        PrefixRequest q;
        q.from = s.from;
        q.to = std::min(size(r), s.to);
        q.seed = value_[static_cast<std::size_t>(r)];
        planRead(ReadKind::Segment, index(r), number, q);
    }
    if (!resolvePairs(pairs) || !readStretch(number, s)) return false;
    makeKeys(s);
    std::vector<int32_t> next;
    const bool ok = decide(number, s, next);
    dropRunReads(first_, first_ + static_cast<int32_t>(value_.size()) - 1);
    open_.swap(next);
    return ok;
}

bool PrefixRun::resolvePairs(const std::vector<int32_t>& pairs) {
    for (std::size_t i = 0; i < pairs.size(); i += 2)
        if (pair(pairs[i], pairs[i + 1]) == Outcome::Changed) return false;
    return true;
}

bool PrefixRun::readStretch(int32_t number, const Stretch& s) {
    for (int32_t r : open_) {
        PrefixRequest q;
        q.from = s.from;
        q.to = std::min(size(r), s.to);
        q.seed = value_[static_cast<std::size_t>(r)];
        CompareRead read = takeRead(ReadKind::Segment, index(r), number, q);
        if (!read.asCatalogued) return false;
        value_[static_cast<std::size_t>(r)] = read.hash;
    }
    return true;
}

// The files of each class that end in the stretch, by length and hash.
void PrefixRun::makeKeys(const Stretch& s) {
    std::size_t count = 0;
    for (const Class& c : classes_)
        for (std::size_t i = c.begin; i < c.end; ++i) count += size(open_[i]) <= s.to ? 1 : 0;
    keys_.clear();
    keys_.shrink_to_fit();
    keys_.reserve(count);
    for (Class& c : classes_) {
        c.keysBegin = keys_.size();
        for (std::size_t i = c.begin; i < c.end; ++i) {
            const int32_t r = open_[i];
            if (size(r) <= s.to) keys_.push_back({value_[static_cast<std::size_t>(r)], offsetOf(size(r), s), r});
        }
        c.keysEnd = keys_.size();
        std::sort(keys_.begin() + static_cast<std::ptrdiff_t>(c.keysBegin),
                  keys_.begin() + static_cast<std::ptrdiff_t>(c.keysEnd),
                  [](const PrefixKey& a, const PrefixKey& b) {
                      return a.offset != b.offset ? a.offset < b.offset
                             : a.hash != b.hash   ? a.hash < b.hash
                                                  : a.member < b.member;
                  });
    }
}

const PrefixKey* PrefixRun::firstKey(const Class& c, uint32_t offset, uint64_t hash) const {
    const PrefixKey* begin = keys_.data() + c.keysBegin;
    const PrefixKey* end = keys_.data() + c.keysEnd;
    const PrefixKey* at = std::lower_bound(begin, end, PrefixKey{hash, offset, 0}, [](const PrefixKey& a, const PrefixKey& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.hash < b.hash;
    });
    return at != end && at->offset == offset && at->hash == hash ? at : nullptr;
}

// The keys of k's class shorter than k, after `after`: the stretch of k up
// to the longest of them.
PrefixRequest PrefixRun::probeRequest(const Class& c, int32_t k, const Stretch& s, int64_t after) const {
    PrefixRequest q;
    q.from = s.from;
    q.to = std::min(size(k) - 1, s.to);
    q.seed = c.seed;
    q.after = after;
    q.keys = keys_.data() + c.keysBegin;
    q.keyCount = c.keysEnd - c.keysBegin;
    return q;
}

// Tries the files of key (length, hash) that no turn took, in catalogue
// order, against k. false when a file has changed.
bool PrefixRun::candidates(const Class& c, int32_t k, uint32_t offset, uint64_t hash, bool& joined) {
    joined = false;
    const PrefixKey* end = keys_.data() + c.keysEnd;
    for (const PrefixKey* key = firstKey(c, offset, hash); key != nullptr && key != end && key->offset == offset &&
                                                           key->hash == hash && key->member < k;
         ++key) {
        if (matched(key->member)) continue;
        Outcome o = pair(key->member, k);
        if (o == Outcome::Changed) return false;
        if (o == Outcome::Identical) {
            joined = true;
            return true;
        }
    }
    return true;
}

// Every file of the wide classes in catalogue order: the probes first (read
// side by side), then the likely originals (planned from the probes), then
// the decisions. The files that go on are those that are longer than the
// stretch and were not matched.
bool PrefixRun::decide(int32_t number, const Stretch& s, std::vector<int32_t>& next) {
    struct Found {
        int32_t k;
        PrefixKey match;
    };
    std::vector<Found> found;
    clearPlan();
    auto probed = [&](const Class& c, int32_t k) {
        return c.keysEnd > c.keysBegin && s.from + keys_[c.keysBegin].offset < size(k);
    };
    for (const Class& c : classes_)
        for (std::size_t i = c.begin; i < c.end; ++i)
            if (probed(c, open_[i])) planRead(ReadKind::Probe, index(open_[i]), number, probeRequest(c, open_[i], s, s.from));
    for (const Class& c : classes_)
        for (std::size_t i = c.begin; i < c.end; ++i) {
            const int32_t k = open_[i];
            if (!probed(c, k)) continue;
            CompareRead read = takeRead(ReadKind::Probe, index(k), number, probeRequest(c, k, s, s.from));
            if (!read.asCatalogued) return false;
            if (read.matched) found.push_back({k, read.match});
        }
    clearPlan();
    std::size_t f = 0;
    for (const Class& c : classes_)
        for (std::size_t i = c.begin; i < c.end; ++i) {
            const int32_t k = open_[i];
            const PrefixKey* key = nullptr;
            if (f < found.size() && found[f].k == k) {
                key = firstKey(c, found[f].match.offset, found[f].match.hash);
                ++f;
            } else if (size(k) <= s.to) {
                key = firstKey(c, offsetOf(size(k), s), value_[static_cast<std::size_t>(k)]);
            }
            if (key != nullptr && key->member < k) planRead(ReadKind::Pair, index(key->member), index(k));
        }
    f = 0;
    for (const Class& c : classes_)
        for (std::size_t i = c.begin; i < c.end; ++i) {
            const int32_t k = open_[i];
            bool joined = false;
            bool probing = f < found.size() && found[f].k == k;
            PrefixKey match = probing ? found[f++].match : PrefixKey{0, 0, 0};
            while (probing && !joined) {
                if (!candidates(c, k, match.offset, match.hash, joined)) return false;
                if (joined) break;
                CompareRead read =
                    takeRead(ReadKind::Probe, index(k), number, probeRequest(c, k, s, s.from + match.offset));
                if (!read.asCatalogued) return false;
                probing = read.matched;
                match = read.match;
            }
            if (!joined && size(k) <= s.to &&
                !candidates(c, k, offsetOf(size(k), s), value_[static_cast<std::size_t>(k)], joined))
                return false;
            if (!joined && size(k) > s.to) next.push_back(k);
        }
    return true;
}

// Each group in the order of its original: the original and the files that
// joined it carry both marks while it is printed.
void PrefixRun::print(void (*print)(int32_t first, int32_t last)) {
    std::vector<int32_t> joined;
    for (int32_t r = 0; r < static_cast<int32_t>(value_.size()); ++r)
        if (matched(r)) joined.push_back(r);
    keys_ = std::vector<PrefixKey>();
    open_ = std::vector<int32_t>();
    std::sort(joined.begin(), joined.end(), [this](int32_t a, int32_t b) {
        const uint64_t va = value_[static_cast<std::size_t>(a)], vb = value_[static_cast<std::size_t>(b)];
        return va != vb ? va < vb : a < b;
    });
    for (std::size_t i = 0; i < joined.size();) {
        const int32_t original = static_cast<int32_t>(value_[static_cast<std::size_t>(joined[i])]);
        FileEntry& o = entryAt(index(original));
        o.marks = static_cast<uint8_t>(o.marks | markMatched | markToPrint);
        std::size_t end = i;
        for (; end < joined.size() && value_[static_cast<std::size_t>(joined[end])] == static_cast<uint64_t>(original); ++end) {
            FileEntry& m = entryAt(index(joined[end]));
            m.marks = static_cast<uint8_t>(m.marks | markToPrint);
        }
        if (print != nullptr) print(index(original), index(joined[end - 1]));
        i = end;
    }
}

}  // namespace

PrefixRequest firstSegment(int32_t index) {
    PrefixRequest q;
    q.to = std::min(entryAt(index).size.get(), firstStretch);
    return q;
}

bool comparePrefixRun(int32_t first, int32_t last, void (*print)(int32_t first, int32_t last)) {
    bool done;
    {
        PrefixRun run(first, last);
        done = run.compare();
        if (done) run.print(print);
    }
    if (!done) {
        dropRunReads(first, last);
        for (int32_t i = first; i <= last; ++i) entryAt(i).marks = 0;
    }
    return done;
}
