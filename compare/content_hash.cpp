// Four independent multiply-rotate lanes over 8-byte words, so the loop keeps
// the processor busy; a tail of fewer than 32 bytes is folded in word by word
// and byte by byte. Not a cryptographic hash: collisions cost only time.
#include "compare/content_hash.h"

#include <cstring>

namespace {

constexpr uint64_t prime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t prime3 = 0x165667B19E3779F9ull;

uint64_t rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

uint64_t round(uint64_t lane, uint64_t input) { return rotate(lane + input * prime2, 31) * prime1; }

uint64_t finish(uint64_t h) {
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}

}  // namespace

uint64_t hashBlock(uint64_t state, const uint8_t* bytes, std::size_t count) {
    uint64_t lanes[4] = {state + prime1 + prime2, state + prime2, state, state - prime1};
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        lanes[0] = round(lanes[0], word(bytes + i));
        lanes[1] = round(lanes[1], word(bytes + i + 8));
        lanes[2] = round(lanes[2], word(bytes + i + 16));
        lanes[3] = round(lanes[3], word(bytes + i + 24));
    }
    uint64_t h = rotate(lanes[0], 1) + rotate(lanes[1], 7) + rotate(lanes[2], 12) + rotate(lanes[3], 18);
    h += static_cast<uint64_t>(count);
    for (; i + 8 <= count; i += 8) h = rotate(h ^ round(0, word(bytes + i)), 27) * prime1 + prime3;
    for (; i < count; ++i) h = rotate(h ^ (bytes[i] * prime3), 11) * prime1;
    return finish(h);
}
