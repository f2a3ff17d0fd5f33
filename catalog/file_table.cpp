// The file table's blocks and the index checks of putEntry and getEntry.
#include "catalog/file_table.h"

#include <new>

#include "app/console.h"
#include "platform/platform.h"

uint8_t blocksAllocated = 0;

namespace {

constexpr int32_t outOfMemoryError = 203;

FileEntry* blocks[maxBlocks] = {};

[[noreturn]] void tooManyFiles() { showFinalMessage(false, 1, 1, "Fehler! Zu viele Dateien!"); }

// Block k for the first bound (k + 1) * entriesPerBlock the index lies below.
uint8_t blockOf(int32_t index) {
    if (index < 0 || index >= maxEntries) tooManyFiles();
    return static_cast<uint8_t>(index / entriesPerBlock);
}

}  // namespace

void resetFileTable() {
    // Blocks are never released; a block already allocated is reused.
    blocksAllocated = 0;
}

void putEntry(int32_t index, const FileEntry& entry) {
    uint8_t k = blockOf(index);
    if (blocksAllocated < k + 1) {
        blocksAllocated = static_cast<uint8_t>(blocksAllocated + 1);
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
