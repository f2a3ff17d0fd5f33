// A 64-bit hash of a catalogued path (FNV-1a): the side tables that keep
// something for a path without room in its entry look it up by this.
#pragma once

#include <cstdint>

#include "text/text.h"

inline uint64_t pathHash(const Text& path) {
    uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < path.size(); ++i) {
        h ^= path.byteAt(i);
        h *= 1099511628211ull;
    }
    return h;
}
