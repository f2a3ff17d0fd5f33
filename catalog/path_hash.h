// A 64-bit hash of a catalogued path (FNV-1a): the side tables that keep
// something for a path without room in its entry look it up by this.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

inline uint64_t pathHash(std::string_view path) {
    uint64_t h = 14695981039346656037ull;
    for (char c : path) {
        h ^= static_cast<uint8_t>(c);
        h *= 1099511628211ull;
    }
    return h;
}

inline uint64_t pathHash(const Text& path) { return pathHash(path.view()); }
