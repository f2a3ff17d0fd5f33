// The reads a /l run compared through prefix hashes wants first (see
// compare/prefix_plan.h).
#include "compare/prefix_plan.h"

#include <algorithm>

#include "catalog/file_table.h"

// Two cursors cross the run in turn: segment_ must pass last_ before guess_ starts on pairs;
// peek() finds a read and next() consumes it.
PrefixRequest firstSegment(int32_t index) {
    PrefixRequest q;
    q.to = std::min(entryAt(index).size.get(), firstStretch);
    return q;
}

PrefixGuesses::PrefixGuesses(int32_t first, int32_t last)
    : first_(first), last_(last), segment_(first), guess_(first + 1), sameSize_(first) {}

bool PrefixGuesses::peek(ReadKey& key, PrefixRequest& request) {
    if (segment_ <= last_) {
        key = ReadKey{ReadKind::Segment, segment_, 0};
        request = firstSegment(segment_);
        return true;
    }
    for (; guess_ <= last_; guess_ = guess_ + 1) {
        if (entryAt(guess_).size.get() == entryAt(guess_ - 1).size.get()) {
            key = ReadKey{ReadKind::Pair, sameSize_, guess_};
            request = PrefixRequest();
            return true;
        }
        // Sizes 5, 5, 5, 8 at members 0 to 3 give pairs (0, 1) and (0, 2), then sameSize_ becomes
        // 3.
        sameSize_ = guess_;
    }
    return false;
}

void PrefixGuesses::next() {
    // Needs a peek() before it, which leaves guess_ on the pair just named.
    if (segment_ <= last_) segment_ = segment_ + 1;
    else guess_ = guess_ + 1;
}
