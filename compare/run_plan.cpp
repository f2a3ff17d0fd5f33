// The stages of a run's comparison and what decides between them.
#include "compare/run_plan.h"

#include <algorithm>
#include <numeric>

#include "catalog/file_table.h"
#include "compare/borrowed_fields.h"
#include "catalog/run_options.h"
#include "catalog/scan.h"

namespace {

ComparisonMethod comparisonMethod = ComparisonMethod::Grouped;
constexpr int32_t noFile = -1;

uint32_t fold(uint64_t hash) { return static_cast<uint32_t>(hash ^ (hash >> 32)); }

}  // namespace

void setComparisonMethod(ComparisonMethod method) { comparisonMethod = method; }

// A run of up to four files costs the turns at most six pairs, each ended
// at the first difference; copies cost one pair each, where the samples and
// the whole-content hashes would read every file once or twice more first.
// Files of more than a block are sampled first in any run of two or more:
// two small reads each, and files that differ at their end (disk images,
// logs written on) are then never read whole.
bool groupedRun(int32_t first, int32_t last) {
    return comparisonMethod == ComparisonMethod::Grouped && !runOptions().mixedLengths &&
           (last - first >= 4 || entryAt(first).size.get() > compareBlockSize);
}

// A /l run of up to four files costs the turns at most six pairs, which the
// read-ahead of later runs reads ahead, where the prefix comparison's later
// stretches wait for the last: the turns are faster there. Where names of
// one file may stand in a run (an overlay, a file mounted over another
// name), the turns keep each file once in its group; the prefix comparison
// does not track the members' names.
bool prefixRun(int32_t first, int32_t last) {
    return comparisonMethod == ComparisonMethod::Grouped && runOptions().mixedLengths &&
           last - first >= 4 && !namesOfOneFileMayRepeat();
}

uint32_t RunPlan::keyOf(int32_t place) const {
    if (!inEntries_) return key_[static_cast<std::size_t>(place)];
    return planKeyOf(entryAt(first_ + place));
}

void RunPlan::setKey(std::size_t place, uint32_t key) {
    if (!inEntries_) key_[place] = key;
    else setPlanKey(entryAt(first_ + static_cast<int32_t>(place)), key);
}

int32_t RunPlan::nextOf(std::size_t place) const {
    if (!inEntries_) return next_[place];
    return classLinkOf(entryAt(first_ + static_cast<int32_t>(place)));
}

void RunPlan::setNext(std::size_t place, int32_t next) {
    if (!inEntries_) next_[place] = next;
    else setClassLink(entryAt(first_ + static_cast<int32_t>(place)), next);
}

void RunPlan::clearKeys() {
    const std::size_t n = at(last_) + 1;
    if (!inEntries_) key_.assign(n, 0);
    else for (std::size_t i = 0; i < n; ++i) setKey(i, 0);
}

void RunPlan::clearNext() {
    const std::size_t n = at(last_) + 1;
    std::vector<uint32_t>().swap(key_);
    if (!inEntries_) next_.assign(n, noFile);
    else for (std::size_t i = 0; i < n; ++i) setNext(i, noFile);
}

void RunPlan::end() {
    if (inEntries_)
        for (int32_t i = first_; i <= last_; ++i) returnChecksum(entryAt(i), checksum_);
    inEntries_ = false;
}

void RunPlan::begin(int32_t first, int32_t last, bool inEntries) {
    end();
    first_ = first;
    last_ = last;
    inEntries_ = inEntries;
    if (inEntries) checksum_ = entryAt(first).checksum;
    std::vector<int32_t>().swap(next_);
    turn_ = noFile;
    coveredWhole_ = true;
    std::vector<bool>().swap(toHash_);
    if (!groupedRun(first, last)) return pairwise();
    stage_ = PlanStage::Samples;
    clearKeys();
}

// Every file in one class, in catalogue order.
void RunPlan::pairwise() {
    const std::size_t n = at(last_) + 1;
    clearNext();
    leads_.assign(n, false);
    for (std::size_t i = 0; i + 1 < n; ++i) setNext(i, first_ + static_cast<int32_t>(i) + 1);
    if (n > 1) leads_[0] = true;
    std::vector<bool>().swap(toHash_);
    stage_ = PlanStage::Turns;
}

bool RunPlan::takeHash(const ReadKey& key, uint64_t hash, bool whole, bool asCatalogued) {
    if (!asCatalogued) {
        pairwise();
        return false;
    }
    const std::size_t place = at(key.j);
    if (stage_ == PlanStage::Samples) {
        setKey(place, fold(hash));
        coveredWhole_ = coveredWhole_ && whole;  // the files have one size: all or none
    } else {
        // Equal content gives an equal key.
        setKey(place, fold((hash ^ keyOf(static_cast<int32_t>(place))) * 0xC2B2AE3D27D4EB4Full));
    }
    return true;
}

void RunPlan::advance() {
    if (stage_ != PlanStage::Samples || coveredWhole_) return sortIntoClasses();
    // Three or more of one sample: neither a run of distinct files that
    // differ only in the middle nor a group of copies then costs much more
    // than one read of each. Hashed in catalogue order, the order of the
    // walk, with a bit a file beside the sort's order.
    bool any = false;
    {
        const std::vector<int32_t> order = byKey();
        toHash_.assign(order.size(), false);
        for (std::size_t i = 0; i < order.size();) {
            std::size_t end = i + 1;
            while (end < order.size() && keyOf(order[end]) == keyOf(order[i])) ++end;
            if (end - i >= 3) {
                any = true;
                for (std::size_t k = i; k < end; ++k) toHash_[static_cast<std::size_t>(order[k])] = true;
            }
            i = end;
        }
    }
    if (!any) return sortIntoClasses();
    stage_ = PlanStage::Wholes;
}

// Classes of equal keys (sample, whole-content hash), each in catalogue
// order: since identity is an equivalence, the turns within them find the
// groups, originals and order of the pairwise turns.
// The run's places (0 for first) in the order of their keys, equal keys in
// catalogue order.
std::vector<int32_t> RunPlan::byKey() const {
    std::vector<int32_t> order(at(last_) + 1);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return keyOf(a) != keyOf(b) ? keyOf(a) < keyOf(b) : a < b;
    });
    return order;
}

void RunPlan::sortIntoClasses() {
    const std::size_t n = at(last_) + 1;
    const std::vector<int32_t> order = byKey();
    // Whether each place in that order holds the key of the one before; then
    // the links of the classes take the keys' place.
    std::vector<bool> sameAsBefore(n, false);
    for (std::size_t i = 1; i < n; ++i) sameAsBefore[i] = keyOf(order[i - 1]) == keyOf(order[i]);
    std::vector<bool>().swap(toHash_);
    clearNext();
    leads_.assign(n, false);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!sameAsBefore[i + 1]) continue;
        setNext(static_cast<std::size_t>(order[i]), first_ + order[i + 1]);
        if (!sameAsBefore[i]) leads_[static_cast<std::size_t>(order[i])] = true;
    }
    stage_ = PlanStage::Turns;
}

int32_t RunPlan::nextInClass(int32_t index) const { return nextOf(at(index)); }

void RunPlan::beginTurn(int32_t j, bool (*isMatched)(int32_t)) {
    turn_ = j;
    isMatched_ = isMatched;
}

bool RunPlan::nextPair(PlanCursor& c, ReadKey& key) const {
    for (;;) {
        if (c.j == noFile) {
            if (turn_ != noFile) {
                c.j = turn_;
            } else {  // the first turn of every class: the next file that leads one
                c.j = first_;
                while (c.j <= last_ && !leads_[at(c.j)]) ++c.j;
                if (c.j > last_) return false;
            }
            c.k = c.j;
        }
        c.k = c.k == noFile ? noFile : nextOf(at(c.k));
        while (c.k != noFile && isMatched_ != nullptr && isMatched_(c.k)) c.k = nextOf(at(c.k));
        if (c.k != noFile) {
            key = ReadKey{ReadKind::Pair, c.j, c.k};
            return true;
        }
        if (turn_ != noFile) return false;
        do ++c.j;  // the next class
        while (c.j <= last_ && !leads_[at(c.j)]);
        if (c.j > last_) return false;
        c.k = c.j;
    }
}

bool RunPlan::nextRead(PlanCursor& c, ReadKey& key) const {
    switch (stage_) {
        case PlanStage::Samples:
            if (c.i > at(last_)) return false;
            key = ReadKey{ReadKind::Sample, first_ + static_cast<int32_t>(c.i++), 0};
            return true;
        case PlanStage::Wholes:
            while (c.i < toHash_.size() && !toHash_[c.i]) ++c.i;
            if (c.i >= toHash_.size()) return false;
            key = ReadKey{ReadKind::Whole, first_ + static_cast<int32_t>(c.i++), 0};
            return true;
        case PlanStage::Turns: return nextPair(c, key);
    }
    return false;
}
