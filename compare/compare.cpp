// The comparison of a run: every first file takes its turn against the later
// files of the run that no group has taken yet, reading both in blocks of
// compareBlockSize bytes into the two buffers reserved for the process.
#include "compare/compare.h"

#include <cstring>
#include <memory>

#include "app/console.h"
#include "catalog/scan.h"
#include "output/output_files.h"
#include "platform/platform.h"
#include "text/codepage.h"

bool mixedLengths = false;

namespace {

uint8_t* compareBufferA = nullptr;
uint8_t* compareBufferB = nullptr;

void reserveBuffers() {
    static std::unique_ptr<uint8_t[]> a(new uint8_t[compareBlockSize]);
    static std::unique_ptr<uint8_t[]> b(new uint8_t[compareBlockSize]);
    compareBufferA = a.get();
    compareBufferB = b.get();
}

[[noreturn]] void lengthError(platform::FileHandle first, platform::FileHandle second,
                              const Text& path, const char* closingPart) {
    platform::closeFile(first);
    platform::closeFile(second);
    closeOutputFiles();
    Text message = "Fehler! Datei '";
    message.append(maskControlCharacters(path));
    message.append("'");
    message.append(closingPart);
    showFinalMessage(false, 1, 1, message);
}

// Compares the pair (j, k); true when the first file's whole content is
// the start of the second's (for equal sizes: the files are identical).
bool filesIdentical(int32_t j, int32_t k) {
    FileEntry entry;
    getEntry(j, entry);
    const Text firstPath = entry.path;
    getEntry(k, entry);
    const Text secondPath = entry.path;
    platform::FileHandle first = platform::openForReading(firstPath);
    platform::FileHandle second = platform::openForReading(secondPath);
    int32_t total = 0;
    for (;;) {
        pollKeyboard();
        int32_t countA = platform::readFile(first, compareBufferA, compareBlockSize);
        int32_t countB = platform::readFile(second, compareBufferB, compareBlockSize);
        if (countB < countA)
            lengthError(first, second, secondPath, " ist k\x81rzer als im Dir. angegeben!");
        total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(countA));
        if (std::memcmp(compareBufferA, compareBufferB, static_cast<std::size_t>(countA)) != 0) {
            platform::closeFile(first);
            platform::closeFile(second);
            return false;
        }
        if (countA == 0) break;
    }
    getEntry(j, entry);
    if (total != entry.size)
        lengthError(first, second, firstPath, " hat andere L\x84nge als im Dir. angegeben!");
    platform::closeFile(first);
    platform::closeFile(second);
    return true;
}

void markPair(int32_t index) {
    FileEntry entry;
    getEntry(index, entry);
    entry.marks = static_cast<uint8_t>(entry.marks | markMatched | markToPrint);
    putEntry(index, entry);
}

bool isMatched(int32_t index) {
    FileEntry entry;
    getEntry(index, entry);
    return (entry.marks & markMatched) != 0;
}

}  // namespace

bool entriesMatch(const FileEntry& a, const FileEntry& b) {
    return a.checksum == b.checksum && (a.size == b.size || mixedLengths);
}

void compareRun(int32_t first, int32_t last) {
    if (compareBufferA == nullptr) reserveBuffers();
    FileEntry entry;
    for (int32_t i = first; i <= last; ++i) {
        getEntry(i, entry);
        entry.marks = 0;
        putEntry(i, entry);
    }
    for (int32_t j = first; j < last; ++j) {
        if (!isMatched(j)) {
            for (int32_t k = j + 1; k <= last; ++k) {
                if (isMatched(k)) continue;
                pollKeyboard();
                if (filesIdentical(j, k)) {
                    markPair(j);
                    markPair(k);
                }
            }
        }
        printGroup(first, last);
    }
}

void findCandidateRuns() {
    int32_t i = 0;
    FileEntry a, b;
    while (i < fileCount - 1) {
        getEntry(i, a);
        getEntry(i + 1, b);
        if (entriesMatch(a, b)) {
            int32_t first = i;
            for (;;) {
                i = i + 1;
                if (i == fileCount - 1) break;
                getEntry(i, a);
                getEntry(i + 1, b);
                if (!entriesMatch(a, b)) break;
            }
            compareRun(first, i);
        }
        i = i + 1;
    }
}
