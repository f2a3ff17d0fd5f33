// A hash of every prefix of a file, for the comparison with /l: the hash of
// a file's first L bytes is found while the file is read from its start, at
// any length L, so that a shorter file (its whole content hashed) can be
// looked for as the start of a longer one. Not a cryptographic hash: a
// collision costs one byte-by-byte comparison, never a wrong group. The
// hashes kept are 32 bits, so that a run of a million files keeps 4 bytes a
// file.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes are taken in chunks of prefixChunk from the file's start: whole
// chunks through the block hash, the bytes of the last, unfinished chunk one
// by one. A read starts at a multiple of prefixChunk.
constexpr int32_t prefixChunk = 256;

// One length that keys have: base + offset, and where its keys begin.
struct PrefixLength {
    uint32_t offset;
    uint32_t firstKey;
};

// The keys a reader looks for: members of a run, sorted by length (the
// lengths, ascending, each with the place of its first key), then hash, each
// with the whole-content hash hashes[member]. Nothing of it changes while a
// read looks at it.
struct PrefixKeys {
    const PrefixLength* lengths = nullptr;
    std::size_t lengthCount = 0;
    const int32_t* members = nullptr;
    std::size_t count = 0;
    const uint32_t* hashes = nullptr;
    int64_t base = 0;
};

class PrefixHasher {
public:
    // At `position` (a multiple of prefixChunk) with the hash there.
    PrefixHasher(int64_t position, uint32_t hash) : position_(position), state_(hash) {}

    // Looks, while bytes are added, for the first key with after < length
    // <= upTo whose hash equals that of the prefix of its length.
    void watch(const PrefixKeys& keys, int64_t after, int64_t upTo);

    // Adds bytes; every call but the last adds a multiple of prefixChunk.
    void add(const uint8_t* bytes, std::size_t count);

    int64_t position() const { return position_; }
    // The hash of the first position() bytes.
    uint32_t value() const { return static_cast<uint32_t>(position_ % prefixChunk == 0 ? state_ : tail_); }
    bool found() const { return found_; }
    int32_t matchedMember() const { return keys_.members[matched_]; }
    // Whether every key watched is behind: the rest cannot match.
    bool watchDone() const { return found_ || next_ == end_; }

private:
    void addChunk(const uint8_t* chunk, std::size_t count);
    int64_t lengthAt(std::size_t i) const { return keys_.base + keys_.lengths[i].offset; }
    std::size_t firstLonger(int64_t length) const;

    int64_t position_;
    uint64_t state_;     // the hash of the whole chunks so far
    uint64_t tail_ = 0;  // with the bytes of an unfinished chunk
    PrefixKeys keys_;
    std::size_t next_ = 0, end_ = 0;  // the lengths still watched
    std::size_t matched_ = 0;
    bool found_ = false;
};
