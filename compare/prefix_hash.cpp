// The prefix hash: whole chunks go through the block hash of the content
// hash, chained; within a chunk the bytes are mixed one by one, which is
// only done where a key's length falls into the chunk, or at the file's end.
#include "compare/prefix_hash.h"

#include <algorithm>

#include "catalog/file_table.h"
#include "compare/content_hash.h"

namespace {

constexpr uint64_t bytePrime = 0x9E3779B185EBCA87ull;

uint64_t mixByte(uint64_t h, uint8_t b) {
    h = (h ^ b) * bytePrime;
    return h ^ (h >> 29);
}

}  // namespace

int64_t PrefixHasher::lengthAt(std::size_t i) const { return entryAt(keys_.first + keys_.members[i]).size.get(); }

// The first key longer than `length`, by bisection: the keys are sorted by
// length, and a run may hold a million of them.
std::size_t PrefixHasher::firstLonger(int64_t length) const {
    std::size_t low = 0, high = keys_.count;
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        if (lengthAt(middle) <= length) low = middle + 1;
        else high = middle;
    }
    return low;
}

void PrefixHasher::watch(const PrefixKeys& keys, int64_t after, int64_t upTo) {
    keys_ = keys;
    next_ = firstLonger(after);
    end_ = std::max(next_, firstLonger(upTo));
    nextLength_ = next_ != end_ ? lengthAt(next_) : 0;
}

// One chunk (count <= prefixChunk; less only at the file's end): the keys
// whose length falls into it are checked byte by byte.
void PrefixHasher::addChunk(const uint8_t* chunk, std::size_t count) {
    const int64_t start = position_;
    const int64_t stop = start + static_cast<int64_t>(count);
    uint64_t h = state_;
    int64_t at = start;
    while (!found_ && next_ != end_ && nextLength_ <= stop) {
        const int64_t length = nextLength_;
        for (; at < length; ++at) h = mixByte(h, chunk[at - start]);
        // A whole chunk's hash is the block hash, as value() gives it.
        const uint32_t wanted =
            static_cast<uint32_t>(length == start + prefixChunk ? hashBlock(state_, chunk, count) : h);
        for (; next_ != end_ && nextLength_ == length; ++next_) {
            if (keys_.hashes[keys_.members[next_]] == wanted) {
                found_ = true;
                return;
            }
            if (next_ + 1 != end_) nextLength_ = lengthAt(next_ + 1);
        }
    }
    if (count == prefixChunk) {
        state_ = hashBlock(state_, chunk, count);
    } else {
        for (; at < stop; ++at) h = mixByte(h, chunk[at - start]);
        tail_ = h;
    }
    position_ = stop;
}

void PrefixHasher::add(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !found_; i += prefixChunk) {
        std::size_t n = count - i < prefixChunk ? count - i : prefixChunk;
        addChunk(bytes + i, n);
    }
}
