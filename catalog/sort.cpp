// The sort passes. sortByChecksum is the partitioning quicksort whose stack
// depth decides when the run ends with the overflow message, so its steps are
// kept exactly. sortByFullKey gives the order that an insertion sort by
// neighbour exchanges gives, with one pollKeyboard per step.
#include "catalog/sort.h"

#include <cstring>

#include "app/console.h"
#include "catalog/scan.h"

namespace {

int comparePaths(const Text& a, const Text& b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void exchange(int32_t x, int32_t y) {
    FileEntry a, b;
    getEntry(x, a);
    getEntry(y, b);
    putEntry(x, b);
    putEntry(y, a);
}

int32_t checksumAt(int32_t i) { return entryAt(i).checksum; }

}  // namespace

bool comesAfter(const FileEntry& a, const FileEntry& b) {
    if (a.checksum != b.checksum) return a.checksum > b.checksum;
    if (a.size != b.size) return a.size > b.size;
    if (a.dateTime != b.dateTime) return a.dateTime > b.dateTime;
    return comparePaths(a.path, b.path) > 0;
}

void sortByChecksum() {
    static int32_t stack[sortStackLimit];
    uint16_t depth = 0;
    int32_t lo = 0;
    stack[depth++] = fileCount;
    for (;;) {
        pollKeyboard();
        int32_t end = stack[depth - 1];
        if (end - lo < 3) {
            if (end - lo == 2 && checksumAt(lo) >= checksumAt(lo + 1)) exchange(lo, lo + 1);
            lo = stack[--depth] + 1;
            if (depth == 0) return;
            continue;
        }
        int32_t mid = (lo + end - 1) / 2;
        int32_t pivot = checksumAt(mid);
        int32_t i = lo - 1;
        int32_t j = end;
        for (;;) {
            do { ++i; } while (i != j && checksumAt(i) <= pivot);
            if (i == j) break;
            do { --j; } while (i != j && checksumAt(j) >= pivot);
            if (i == j) break;
            exchange(i, j);
        }
        int32_t p = i > mid ? i - 1 : i;
        if (p != mid) exchange(p, mid);
        if (depth == sortStackLimit)
            showFinalMessage(false, 1, 1, "Fehler! \x9A" "berlauf in Quick-Sort!");
        stack[depth++] = p;
    }
}

void sortByFullKey() {
    int32_t p = 0;
    while (p < fileCount - 1) {
        pollKeyboard();
        if (comesAfter(entryAt(p), entryAt(p + 1))) {
            exchange(p, p + 1);
            if (p > 0) p = p - 1;
        } else {
            p = p + 1;
        }
    }
}
