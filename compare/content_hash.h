// A fast 64-bit hash of file content, block by block. It only sorts files of
// a run into classes that can be identical; identity itself is always
// decided byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

// Mixes the hash of one block into state. Files of one size are cut into
// the same blocks, so equal content gives an equal state.
uint64_t hashBlock(uint64_t state, const uint8_t* bytes, std::size_t count);
