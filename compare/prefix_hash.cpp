// The prefix hash: whole chunks go through the block hash of the content
// hash, chained; within a chunk the bytes are mixed one by one, which is
// only done where a key's length falls into the chunk, or at the file's end.
#include "compare/prefix_hash.h"

#include <algorithm>

#include "compare/content_hash.h"

namespace {

constexpr uint64_t bytePrime = 0x9E3779B185EBCA87ull;

uint64_t mixByte(uint64_t h, uint8_t b) {
    h = (h ^ b) * bytePrime;
    return h ^ (h >> 29);
}

}  // namespace

std::size_t PrefixHasher::firstLonger(int64_t length) const {
    std::size_t low = 0, high = keys_.lengthCount;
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
}

// One chunk (count <= prefixChunk; less only at the file's end): the keys
// whose length falls into it are checked byte by byte.
void PrefixHasher::addChunk(const uint8_t* chunk, std::size_t count) {
    const int64_t start = position_;
    const int64_t stop = start + static_cast<int64_t>(count);
    uint64_t h = state_;
    int64_t at = start;
    for (; next_ != end_ && lengthAt(next_) <= stop; ++next_) {
        const int64_t length = lengthAt(next_);
        for (; at < length; ++at) h = mixByte(h, chunk[at - start]);
        // A whole chunk's hash is the block hash, as value() gives it.
        const uint32_t wanted =
            static_cast<uint32_t>(length == start + prefixChunk ? hashBlock(state_, chunk, count) : h);
        const std::size_t last = next_ + 1 < keys_.lengthCount ? keys_.lengths[next_ + 1].firstKey : keys_.count;
        for (std::size_t k = keys_.lengths[next_].firstKey; k < last; ++k) {
            if (keys_.hashes[keys_.members[k]] != wanted) continue;
            matched_ = k;
            found_ = true;
            return;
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
