// The stages of a run's comparison and what decides between them.
#include "compare/run_plan.h"

#include <algorithm>
#include <numeric>

#include "catalog/run_options.h"
#include "compare/compare.h"

namespace {

ComparisonMethod comparisonMethod = ComparisonMethod::Grouped;
constexpr int32_t noFile = -1;

}  // namespace

void setComparisonMethod(ComparisonMethod method) { comparisonMethod = method; }

bool groupedRun(int32_t first, int32_t last) {
    return comparisonMethod == ComparisonMethod::Grouped && !runOptions().mixedLengths &&
           last - first >= 2;
}

void RunPlan::begin(int32_t first, int32_t last) {
    first_ = first;
    last_ = last;
    turn_ = noFile;
    coveredWhole_ = true;
    wholes_.clear();
    if (!groupedRun(first, last)) return pairwise();
    stage_ = PlanStage::Samples;
    sample_.assign(at(last) + 1, 0);
    whole_.assign(at(last) + 1, 0);
}

// Every file in one class, in catalogue order.
void RunPlan::pairwise() {
    const std::size_t n = at(last_) + 1;
    next_.resize(n);
    leads_.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) next_[i] = i + 1 < n ? first_ + static_cast<int32_t>(i) + 1 : noFile;
    if (n > 1) leads_[0] = true;
    std::vector<uint64_t>().swap(sample_);
    std::vector<uint64_t>().swap(whole_);
    std::vector<int32_t>().swap(wholes_);
    stage_ = PlanStage::Turns;
}

bool RunPlan::takeHash(const ReadKey& key, uint64_t hash, bool whole, bool asCatalogued) {
    if (!asCatalogued) {
        pairwise();
        return false;
    }
    if (stage_ == PlanStage::Samples) {
        sample_[at(key.j)] = hash;
        coveredWhole_ = coveredWhole_ && whole;  // the files have one size: all or none
    } else {
        whole_[at(key.j)] = hash;
    }
    return true;
}

void RunPlan::advance() {
    if (stage_ != PlanStage::Samples || coveredWhole_) return sortIntoClasses();
    // Three or more of one sample: neither a run of distinct files that
    // differ only in the middle nor a group of copies then costs much more
    // than one read of each. Hashed in the order of the samples.
    std::vector<int32_t> order(sample_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const std::size_t x = static_cast<std::size_t>(a), y = static_cast<std::size_t>(b);
        return sample_[x] != sample_[y] ? sample_[x] < sample_[y] : a < b;
    });
    for (std::size_t i = 0; i < order.size();) {
        std::size_t end = i + 1;
        while (end < order.size() && sample_[static_cast<std::size_t>(order[end])] ==
                                         sample_[static_cast<std::size_t>(order[i])])
            ++end;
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
void RunPlan::sortIntoClasses() {
    const std::size_t n = sample_.size();
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto same = [&](int32_t a, int32_t b) {
        const std::size_t x = static_cast<std::size_t>(a), y = static_cast<std::size_t>(b);
        return sample_[x] == sample_[y] && whole_[x] == whole_[y];
    };
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const std::size_t x = static_cast<std::size_t>(a), y = static_cast<std::size_t>(b);
        if (sample_[x] != sample_[y]) return sample_[x] < sample_[y];
        return whole_[x] != whole_[y] ? whole_[x] < whole_[y] : a < b;
    });
    next_.assign(n, noFile);
    leads_.assign(n, false);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!same(order[i], order[i + 1])) continue;
        next_[static_cast<std::size_t>(order[i])] = first_ + order[i + 1];
        if (i == 0 || !same(order[i - 1], order[i])) leads_[static_cast<std::size_t>(order[i])] = true;
    }
    std::vector<uint64_t>().swap(sample_);
    std::vector<uint64_t>().swap(whole_);
    std::vector<int32_t>().swap(wholes_);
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
