// A hash of every prefix of a file, for the comparison with /l: the hash of
// a file's first L bytes is found while the file is read from its start, at
// any length L, so that a shorter file (its whole content hashed) can be
// looked for as the start of a longer one. Not a cryptographic hash: a
// collision costs one byte-by-byte comparison, never a wrong group.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes are taken in chunks of prefixChunk from the file's start: whole
// chunks through the block hash, the bytes of the last, unfinished chunk one
// by one. A reader starts and stops at a multiple of prefixChunk, or at the
// file's end.
constexpr int32_t prefixChunk = 256;

// A length at which the hash of a prefix is looked for, with the hash
// wanted there (a shorter file's whole content): the length is a base that
// the keys share plus `offset`, so that a key takes 16 bytes; `member` is
// the caller's.
struct PrefixKey {
    uint64_t hash;
    uint32_t offset;
    int32_t member;
};

class PrefixHasher {
public:
    // At `position` (a multiple of prefixChunk) with the hash there.
    PrefixHasher(int64_t position, uint64_t state) : position_(position), state_(state) {}

    // Looks, while bytes are added, for the first key (sorted by length)
    // with after < base + offset <= upTo whose hash equals that of the
    // prefix of its length; found() and match() tell it.
    void watch(const PrefixKey* keys, std::size_t count, int64_t base, int64_t after, int64_t upTo);

    // Adds bytes; every call but the last adds a multiple of prefixChunk.
    void add(const uint8_t* bytes, std::size_t count);

    int64_t position() const { return position_; }
    // The hash of the first position() bytes.
    uint64_t value() const { return position_ % prefixChunk == 0 ? state_ : tail_; }
    bool found() const { return found_; }
    const PrefixKey& match() const { return *match_; }
    // Whether the keys watched are all behind: the rest cannot match.
    bool watchDone() const { return found_ || next_ == end_; }

private:
    void addChunk(const uint8_t* chunk, std::size_t count);

    int64_t position_;
    uint64_t state_;     // the hash of the whole chunks so far
    uint64_t tail_ = 0;  // with the bytes of an unfinished chunk
    const PrefixKey* next_ = nullptr;
    const PrefixKey* end_ = nullptr;
    int64_t base_ = 0;
    const PrefixKey* match_ = nullptr;
    bool found_ = false;
};
