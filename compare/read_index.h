// The slots of the reads in flight by their keys, for the comparison's
// read-ahead (compare/compare_reads.cpp): an open-addressing table of four
// places a slot, so that a read is found before each hand-in without a
// search through all of them. A place holds a slot only; the key of a slot
// is keyOf(slot), its read's, which stays as it is while the slot is in
// the index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "compare/read_types.h"

template <int32_t Slots>
class ReadIndex {
public:
    using KeyOf = ReadKey (*)(int32_t slot);

    explicit ReadIndex(KeyOf keyOf) : keyOf_(keyOf) { std::fill(std::begin(places_), std::end(places_), empty); }

    // The slot of the read of this key, or -1.
    int32_t find(const ReadKey& key) const {
        for (uint32_t p = home(key);; p = (p + 1) & mask) {
            if (places_[p] == empty) return -1;
            if (same(keyOf_(places_[p]), key)) return places_[p];
        }
    }
    // A slot whose key is not in the index yet.
    void add(int32_t slot) {
        uint32_t p = home(keyOf_(slot));
        while (places_[p] != empty) p = (p + 1) & mask;
        places_[p] = static_cast<int16_t>(slot);
    }
    // The slot's place emptied (a slot not in the index changes nothing):
    // the places after it that a search would no longer reach across the
    // gap move back into it.
    void remove(int32_t slot) {
        uint32_t gap = home(keyOf_(slot));
        for (; places_[gap] != slot; gap = (gap + 1) & mask)
            if (places_[gap] == empty) return;
        for (uint32_t p = (gap + 1) & mask; places_[p] != empty; p = (p + 1) & mask) {
            const uint32_t h = home(keyOf_(places_[p]));
            // A search for it starts at h and passes p's place only from h on:
            // it stays where h lies cyclically in (gap, p].
            const bool stays = gap < p ? (h > gap && h <= p) : (h > gap || h <= p);
            if (stays) continue;
            places_[gap] = places_[p];
            gap = p;
        }
        places_[gap] = empty;
    }

private:
    static constexpr uint32_t size = 4 * static_cast<uint32_t>(Slots);
    static constexpr uint32_t mask = size - 1;
    static constexpr int16_t empty = -1;
    static_assert(Slots > 0 && Slots <= 8192 && (size & mask) == 0, "a power of two; slots fit");

    static bool same(const ReadKey& a, const ReadKey& b) { return a.kind == b.kind && a.j == b.j && a.k == b.k; }
    static uint32_t home(const ReadKey& key) {
        uint64_t h = (uint64_t{static_cast<uint32_t>(key.j)} << 32) ^ static_cast<uint32_t>(key.k);
        h = (h ^ static_cast<uint64_t>(key.kind)) * 0x9E3779B97F4A7C15u;
        return static_cast<uint32_t>(h >> 40) & mask;
    }

    KeyOf keyOf_;
    int16_t places_[size];
};
