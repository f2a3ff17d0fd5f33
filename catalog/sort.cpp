// The sort passes. Both work on a compact array of (checksum, position) keys
// instead of exchanging 272-byte records, and the table is then permuted
// once, each record moved once. Both sort in place, with no stack of
// positions that could run out and no buffer beyond the keys, and break every
// tie by the position the scan gave the entry: the result is the order the
// full key gives (checksum, size, packed time, full write time, path), the
// scan's order among entries equal in all five keys
// (which would have to share one path). For every table that the partitioning
// quicksort and neighbour exchanges the catalogue was first sorted with could
// finish, that is their order too; that quicksort ran out of its 10,000
// positions on 10,002 files of one checksum, such as 10,002 empty files.
#include "catalog/sort.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalog/catalogued_identity.h"
#include "console/console.h"

namespace {

int comparePaths(const Text& a, const Text& b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Catalogue order: negative when a comes first, positive when b does.
int compareEntries(const FileEntry& a, const FileEntry& b) {
    if (a.checksum != b.checksum) return a.checksum < b.checksum ? -1 : 1;
    int64_t aSize = a.size.get(), bSize = b.size.get();
    if (aSize != bSize) return aSize < bSize ? -1 : 1;
    // Unsigned: from 2044 on the packed value has its top bit set.
    uint32_t aTime = static_cast<uint32_t>(a.dateTime), bTime = static_cast<uint32_t>(b.dateTime);
    if (aTime != bTime) return aTime < bTime ? -1 : 1;
    // The packed time counts in two-second steps (and holds every time
    // before 1980 as 1980-01-01): a copy made within them is no older than
    // its file, so the full write time decides before the path does.
    const int64_t aWritten = cataloguedWriteTime(a), bWritten = cataloguedWriteTime(b);
    if (aWritten != bWritten) return aWritten < bWritten ? -1 : 1;
    return comparePaths(a.path, b.path);
}

constexpr int movesFetchedAhead = 4;

void prefetchEntry(int32_t index) {
    const char* record = reinterpret_cast<const char*>(&entryAt(index));
    for (std::size_t line = 0; line < sizeof(FileEntry); line += 64) __builtin_prefetch(record + line);
}

// Puts the entry that keys[i] names at position i, following each cycle of
// the permutation with one record in hand. A key whose entry is in place
// names its own position, so no other record of what is placed is needed.
void applyOrder(std::vector<SortKey>& keys) {
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (keys[start].position == static_cast<int32_t>(start)) continue;
        FileEntry inHand = entryAt(static_cast<int32_t>(start));
        std::size_t at = start;
        // The records of a cycle lie anywhere in the table: those a few
        // moves ahead are fetched while these move. ahead runs that far
        // along the cycle, on keys not yet changed.
        std::size_t ahead = start;
        for (int k = 0; k < movesFetchedAhead && (k == 0 || ahead != start); ++k) {
            ahead = static_cast<std::size_t>(keys[ahead].position);
            if (ahead != start) prefetchEntry(static_cast<int32_t>(ahead));
        }
        for (;;) {
            std::size_t from = static_cast<std::size_t>(keys[at].position);
            keys[at].position = static_cast<int32_t>(at);
            if (from == start) {
                entryAt(static_cast<int32_t>(at)) = inHand;
                break;
            }
            if (ahead != start) {
                ahead = static_cast<std::size_t>(keys[ahead].position);
                if (ahead != start) prefetchEntry(static_cast<int32_t>(ahead));
            }
            entryAt(static_cast<int32_t>(at)) = entryAt(static_cast<int32_t>(from));
            at = from;
        }
    }
}

}  // namespace

bool comesAfter(const FileEntry& a, const FileEntry& b) { return compareEntries(a, b) > 0; }

std::vector<SortKey> sortByChecksum() {
    pollKeyboard();
    std::vector<SortKey> keys(static_cast<std::size_t>(fileCount));
    for (int32_t i = 0; i < fileCount; ++i) keys[static_cast<std::size_t>(i)] = {entryAt(i).checksum, i};
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        return a.checksum != b.checksum ? a.checksum < b.checksum : a.position < b.position;
    });
    pollKeyboard();
    return keys;
}

void sortByFullKey(std::vector<SortKey> keys) {
    auto before = [](const SortKey& a, const SortKey& b) {
        int order = compareEntries(entryAt(a.position), entryAt(b.position));
        return order != 0 ? order < 0 : a.position < b.position;
    };
    std::size_t groupStart = 0;
    while (groupStart < keys.size()) {
        pollKeyboard();
        std::size_t groupEnd = groupStart + 1;
        while (groupEnd < keys.size() && keys[groupEnd].checksum == keys[groupStart].checksum) ++groupEnd;
        if (groupEnd - groupStart > 1)
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(groupStart),
                      keys.begin() + static_cast<std::ptrdiff_t>(groupEnd), before);
        groupStart = groupEnd;
    }
    applyOrder(keys);
}
