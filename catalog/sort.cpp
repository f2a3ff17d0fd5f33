// The sort passes. Both work on a compact array of (checksum, position) keys
// instead of exchanging 272-byte records: sortByChecksum makes on the keys
// exactly the exchanges and stack pushes of its partitioning quicksort, so it
// ends with the overflow message exactly where that quicksort does, and
// sortByFullKey orders each group of one checksum by the full key with a
// stable sort, which gives the order that an insertion sort by neighbour
// exchanges gives (equal entries keep their order), without its square cost
// in large groups. The table is then permuted once, each record moved once.
#include "catalog/sort.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/console.h"
#include "catalog/scan.h"

namespace {

struct SortKey {
    int32_t checksum;
    int32_t position;  // where the entry stands in the table before the sort
};

std::vector<SortKey> keys;

int comparePaths(const Text& a, const Text& b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void exchange(int32_t x, int32_t y) { std::swap(keys[static_cast<std::size_t>(x)], keys[static_cast<std::size_t>(y)]); }

int32_t checksumAt(int32_t i) { return keys[static_cast<std::size_t>(i)].checksum; }

// Puts the entry that keys[i] names at position i, following each cycle of
// the permutation with one record in hand.
void applyOrder() {
    std::vector<bool> placed(keys.size(), false);
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (placed[start] || keys[start].position == static_cast<int32_t>(start)) continue;
        FileEntry inHand = entryAt(static_cast<int32_t>(start));
        std::size_t at = start;
        for (;;) {
            std::size_t from = static_cast<std::size_t>(keys[at].position);
            placed[at] = true;
            if (from == start) {
                entryAt(static_cast<int32_t>(at)) = inHand;
                break;
            }
            entryAt(static_cast<int32_t>(at)) = entryAt(static_cast<int32_t>(from));
            at = from;
        }
    }
    keys.clear();
    keys.shrink_to_fit();
}

}  // namespace

bool comesAfter(const FileEntry& a, const FileEntry& b) {
    if (a.checksum != b.checksum) return a.checksum > b.checksum;
    if (a.size.get() != b.size.get()) return a.size.get() > b.size.get();
    // Unsigned: from 2044 on the packed value has its top bit set.
    uint32_t aTime = static_cast<uint32_t>(a.dateTime), bTime = static_cast<uint32_t>(b.dateTime);
    if (aTime != bTime) return aTime > bTime;
    return comparePaths(a.path, b.path) > 0;
}

void sortByChecksum() {
    keys.resize(static_cast<std::size_t>(fileCount));
    for (int32_t i = 0; i < fileCount; ++i) keys[static_cast<std::size_t>(i)] = {entryAt(i).checksum, i};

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
    if (keys.size() != static_cast<std::size_t>(fileCount)) sortByChecksum();
    auto before = [](const SortKey& a, const SortKey& b) {
        return comesAfter(entryAt(b.position), entryAt(a.position));
    };
    std::size_t groupStart = 0;
    while (groupStart < keys.size()) {
        pollKeyboard();
        std::size_t groupEnd = groupStart + 1;
        while (groupEnd < keys.size() && keys[groupEnd].checksum == keys[groupStart].checksum) ++groupEnd;
        if (groupEnd - groupStart > 1)
            std::stable_sort(keys.begin() + static_cast<std::ptrdiff_t>(groupStart),
                             keys.begin() + static_cast<std::ptrdiff_t>(groupEnd), before);
        groupStart = groupEnd;
    }
    applyOrder();
}
