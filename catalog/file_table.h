// The catalogue: up to 1,000,000 FileEntry records addressed by index, in
// blocks of 100,000 entries allocated on first use and kept to the end of the
// process. Entries travel as whole copies: fetch, change, store back.
#pragma once

#include <cstdint>

#include "text/text.h"

constexpr int32_t entriesPerBlock = 100000;
constexpr uint8_t maxBlocks = 10;
constexpr int32_t maxEntries = entriesPerBlock * maxBlocks;

constexpr uint8_t markMatched = 1;  // already belongs to a group
constexpr uint8_t markToPrint = 2;  // belongs to the group printed next
constexpr uint8_t markLeftOut = 4;  // changed or unreadable: in no group (carries markMatched too)

// A file size of up to 48 bits (256 TiB) in six bytes, so that the record
// keeps its 272 bytes. It is read and written whole, through get and set
// only: a size cut to its low bits would make a large file a duplicate of a
// small one.
class PackedSize {
public:
    static constexpr int64_t largest = (int64_t{1} << 48) - 1;
    static bool fits(int64_t size) { return size >= 0 && size <= largest; }

    int64_t get() const {
        return static_cast<int64_t>(uint64_t{parts_[0]} | uint64_t{parts_[1]} << 16 |
                                    uint64_t{parts_[2]} << 32);
    }
    // size must fit; the scan skips a file whose size does not.
    void set(int64_t size) {
        uint64_t v = static_cast<uint64_t>(size);
        parts_[0] = static_cast<uint16_t>(v);
        parts_[1] = static_cast<uint16_t>(v >> 16);
        parts_[2] = static_cast<uint16_t>(v >> 32);
    }

private:
    uint16_t parts_[3];
};

struct FileEntry {
    // The directory with its separator, then the name. The unused end of its
    // storage holds the file's inode (catalog/catalogued_identity.h): the
    // path is set once, by the scan, and never changed in the table.
    Text path;
    int32_t dateTime;    // last write, local time, packed MS-DOS form
    int32_t checksum;    // sum of the first prefixLength bytes
    PackedSize size;     // the whole size in bytes
    uint8_t attributes;  // MS-DOS attribute bits (catalog/dos_forms.h)
    uint8_t marks;       // markMatched | markToPrint, written by the comparison only
};
// The fields are ordered so that the record packs into 272 bytes without a gap.
static_assert(sizeof(FileEntry) == 272, "an entry occupies 272 bytes");

// Written here only; read everywhere.
extern const int32_t& fileCount;        // entries in the table; appendEntry puts the next
extern const uint8_t& blocksAllocated;  // blocks in use by this run

// Drops nothing (blocks live to the end), but makes the table count as empty.
void resetFileTable();

// Stores the entry at index fileCount and counts it.
void appendEntry(const FileEntry& entry);
// Copies the entry into slot index, allocating its block on first use.
// index >= maxEntries ends the run with "Fehler! Zu viele Dateien!".
void putEntry(int32_t index, const FileEntry& entry);
void getEntry(int32_t index, FileEntry& entry);

// Direct access for the hot loops of the sort and the comparison, which
// otherwise copy 272 bytes per look. index must be below fileCount.
FileEntry& entryAt(int32_t index);
