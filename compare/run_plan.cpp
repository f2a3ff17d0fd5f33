// The stages of a run's comparison and what decides between them.
#include "compare/run_plan.h"

#include <algorithm>
#include <numeric>

#include "catalog/run_options.h"
#include "catalog/scan.h"
#include "compare/compare.h"

namespace {

ComparisonMethod comparisonMethod = ComparisonMethod::Grouped;
constexpr int32_t noFile = -1;

uint32_t fold(uint64_t hash) { return static_cast<uint32_t>(hash ^ (hash >> 32)); }

}  // namespace

void setComparisonMethod(ComparisonMethod method) { comparisonMethod = method; }

bool groupedRun(int32_t first, int32_t last) {
    return comparisonMethod == ComparisonMethod::Grouped && !runOptions().mixedLengths &&
           last - first >= 2;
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

void RunPlan::begin(int32_t first, int32_t last) {
    first_ = first;
    last_ = last;
    turn_ = noFile;
    coveredWhole_ = true;
    wholes_.clear();
    if (!groupedRun(first, last)) return pairwise();
    stage_ = PlanStage::Samples;
    key_.assign(at(last) + 1, 0);
}

// Every file in one class, in catalogue order.
void RunPlan::pairwise() {
    const std::size_t n = at(last_) + 1;
    next_.resize(n);
    leads_.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) next_[i] = i + 1 < n ? first_ + static_cast<int32_t>(i) + 1 : noFile;
    if (n > 1) leads_[0] = true;
    std::vector<uint32_t>().swap(key_);
    std::vector<int32_t>().swap(wholes_);
    stage_ = PlanStage::Turns;
}

bool RunPlan::takeHash(const ReadKey& key, uint64_t hash, bool whole, bool asCatalogued) {
    if (!asCatalogued) {
        pairwise();
        return false;
    }
    uint32_t& k = key_[at(key.j)];
    if (stage_ == PlanStage::Samples) {
        k = fold(hash);
        coveredWhole_ = coveredWhole_ && whole;  // the files have one size: all or none
    } else {
        // Equal content gives an equal key.
        k = fold((hash ^ k) * 0xC2B2AE3D27D4EB4Full);
    }
    return true;
}

void RunPlan::advance() {
    if (stage_ != PlanStage::Samples || coveredWhole_) return sortIntoClasses();
    // Three or more of one sample: neither a run of distinct files that
    // differ only in the middle nor a group of copies then costs much more
    // than one read of each. Hashed in the order of the samples.
    const std::vector<int32_t> order = byKey();
    for (std::size_t i = 0; i < order.size();) {
        std::size_t end = i + 1;
        while (end < order.size() && keyOf(order[end]) == keyOf(order[i])) ++end;
        if (end - i >= 3)
            for (std::size_t k = i; k < end; ++k) wholes_.push_back(first_ + order[k]);
        i = end;
    }
    if (wholes_.empty()) return sortIntoClasses();
    stage_ = PlanStage::Wholes;
}

// Classes of equal keys (sample, whole-content hash), each in catalogue
// order: since identity is an equivalence, the turns within them find the
// groups, originals and order of the pairwise turns.
// The run's places (0 for first) in the order of their keys, equal keys in
// catalogue order.
std::vector<int32_t> RunPlan::byKey() const {
    std::vector<int32_t> order(key_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return keyOf(a) != keyOf(b) ? keyOf(a) < keyOf(b) : a < b;
    });
    return order;
}

void RunPlan::sortIntoClasses() {
    const std::size_t n = key_.size();
    const std::vector<int32_t> order = byKey();
    // Whether each place in that order holds the key of the one before; then
    // the keys go before the classes are linked (a run of a million files
    // keeps one of the two at a time).
    std::vector<bool> sameAsBefore(n, false);
    for (std::size_t i = 1; i < n; ++i) sameAsBefore[i] = keyOf(order[i - 1]) == keyOf(order[i]);
    std::vector<uint32_t>().swap(key_);
    std::vector<int32_t>().swap(wholes_);
    next_.assign(n, noFile);
    leads_.assign(n, false);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!sameAsBefore[i + 1]) continue;
        next_[static_cast<std::size_t>(order[i])] = first_ + order[i + 1];
        if (!sameAsBefore[i]) leads_[static_cast<std::size_t>(order[i])] = true;
    }
    stage_ = PlanStage::Turns;
}

int32_t RunPlan::nextInClass(int32_t index) const { return next_[at(index)]; }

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
        c.k = c.k == noFile ? noFile : next_[at(c.k)];
        while (c.k != noFile && isMatched_ != nullptr && isMatched_(c.k)) c.k = next_[at(c.k)];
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
            if (c.i >= wholes_.size()) return false;
            key = ReadKey{ReadKind::Whole, wholes_[c.i++], 0};
            return true;
        case PlanStage::Turns: return nextPair(c, key);
    }
    return false;
}
