// The file table's blocks and the index checks of putEntry and getEntry.
#include "catalog/file_table.h"

#include <new>

#include "console/console.h"
#include "platform/platform.h"

namespace {

constexpr int32_t outOfMemoryError = 203;

int32_t entryCount = 0;
int32_t furtherNames = 0;
uint8_t blocksInUse = 0;

FileEntry* blocks[maxBlocks] = {};

[[noreturn]] void tooManyFiles() { showFinalMessage(false, 1, 1, "Fehler! Zu viele Dateien!"); }

// Block k for the first bound (k + 1) * entriesPerBlock the index lies below.
uint8_t blockOf(int32_t index) {
    if (index < 0 || index >= maxEntries) tooManyFiles();
    return static_cast<uint8_t>(index / entriesPerBlock);
}

}  // namespace

const int32_t& fileCount = entryCount;
const uint8_t& blocksAllocated = blocksInUse;

void resetFileTable() {
    // Blocks are never released; a block already allocated is reused.
    blocksInUse = 0;
    entryCount = 0;
    furtherNames = 0;
}

void appendEntry(const FileEntry& entry) {
    if (entryCount >= maxEntries - furtherNames) tooManyFiles();
    putEntry(entryCount, entry);
    entryCount = entryCount + 1;
}

void countFurtherName() {
    if (entryCount >= maxEntries - furtherNames) tooManyFiles();
    furtherNames = furtherNames + 1;
}

void putEntry(int32_t index, const FileEntry& entry) {
    uint8_t k = blockOf(index);
    if (blocksInUse < k + 1) {
        blocksInUse = static_cast<uint8_t>(blocksInUse + 1);
        if (blocks[k] == nullptr) {
            // Left uninitialised: every slot is written before it is read.
            blocks[k] = static_cast<FileEntry*>(
                ::operator new(sizeof(FileEntry) * entriesPerBlock, std::nothrow));
            if (blocks[k] == nullptr) platform::failUnhandled(outOfMemoryError);
        }
    }
    blocks[k][index - k * entriesPerBlock] = entry;
}

void getEntry(int32_t index, FileEntry& entry) {
    uint8_t k = blockOf(index);
    entry = blocks[k][index - k * entriesPerBlock];
}

FileEntry& entryAt(int32_t index) {
    return blocks[index / entriesPerBlock][index % entriesPerBlock];
}
