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

struct FileEntry {
    Text path;           // the directory with its separator, then the name
    int32_t dateTime;    // last write, local time, packed MS-DOS form
    int32_t size;        // low 32 bits of the size
    int32_t checksum;    // sum of the first prefixLength bytes
    uint8_t attributes;  // MS-DOS attribute bits (catalog/dos_forms.h)
    uint8_t marks;       // markMatched | markToPrint
};
// checksum stands before attributes so that the record packs into 272 bytes.
static_assert(sizeof(FileEntry) == 272, "an entry occupies 272 bytes");

extern uint8_t blocksAllocated;

// Drops nothing (blocks live to the end), but makes the table count as empty.
void resetFileTable();

// Copies the entry into slot index, allocating its block on first use.
// index >= maxEntries ends the run with "Fehler! Zu viele Dateien!".
void putEntry(int32_t index, const FileEntry& entry);
void getEntry(int32_t index, FileEntry& entry);

// Direct access for the hot loops of the sort and the comparison, which
// otherwise copy 272 bytes per look. index must be below fileCount.
FileEntry& entryAt(int32_t index);
