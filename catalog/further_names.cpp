// The further names, in blocks that are never moved (a deque), looked up by
// a hash of their file's path: the table's sort moves the entries, but the
// path of an entry never changes after chooseFirstNames. A name is taken as
// its owner's only where the inode it was catalogued with is the owner's
// too, so two owners of one hash never lend each other a name.
#include "catalog/further_names.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "catalog/catalogued_identity.h"
#include "catalog/path_hash.h"

namespace {

constexpr int32_t notInTable = -1;

struct FurtherName {
    uint64_t owner;     // the hash of the owner's path
    Text path;          // with the catalogued identity (catalog/catalogued_identity.h)
    uint8_t attributes;
    int32_t ownerIndex;  // the owner's place in the table during the scan
};
static_assert(sizeof(FurtherName) <= sizeof(FileEntry), "a further name takes an entry's room");

std::deque<FurtherName> names;
bool sorted = true;

// The names the comparison found, by the hash of their owner's path: the
// owner's place and the name's, both in the table.
std::unordered_multimap<uint64_t, std::pair<int32_t, int32_t>> shownNames;

int comparePaths(const Text& a, const Text& b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool pathBefore(const FurtherName& a, const FurtherName& b) { return comparePaths(a.path, b.path) < 0; }

bool before(const FurtherName& a, const FurtherName& b) {
    return a.owner != b.owner ? a.owner < b.owner : pathBefore(a, b);
}

bool byOwnerIndex(const FurtherName& a, const FurtherName& b) {
    return a.ownerIndex != b.ownerIndex ? a.ownerIndex < b.ownerIndex : pathBefore(a, b);
}

// The names of one owner, in path order; the owner's entry takes the first
// where it sorts before the owner's own, which then takes its place among
// the others.
void chooseFirstName(std::deque<FurtherName>::iterator first, std::deque<FurtherName>::iterator end) {
    FileEntry& owner = entryAt(first->ownerIndex);
    if (comparePaths(first->path, owner.path) < 0) {
        std::swap(owner.path, first->path);
        std::swap(owner.attributes, first->attributes);
        for (auto at = first; at + 1 != end && pathBefore(*(at + 1), *at); ++at) std::iter_swap(at, at + 1);
    }
    const uint64_t hash = pathHash(owner.path);
    for (auto at = first; at != end; ++at) at->owner = hash;
}

bool sameInode(const FileEntry& owner, const FurtherName& name) {
    FileEntry entry;
    entry.path = name.path;
    uint64_t a = 0, b = 0;
    return cataloguedInode(owner, a) && cataloguedInode(entry, b) && a == b;
}

}  // namespace

void resetFurtherNames() {
    std::deque<FurtherName>().swap(names);
    sorted = true;
    shownNames.clear();
}

void addShownName(int32_t owner, int32_t name) {
    shownNames.emplace(pathHash(entryAt(owner).path), std::make_pair(owner, name));
}

bool anyShownName() { return !shownNames.empty(); }

void appendShownNames(const FileEntry& owner, std::vector<FileEntry>& found) {
    auto range = shownNames.equal_range(pathHash(owner.path));
    for (auto at = range.first; at != range.second; ++at) {
        if (&entryAt(at->second.first) != &owner) continue;
        const FileEntry& name = entryAt(at->second.second);
        FileEntry entry = owner;
        entry.path = name.path;
        entry.attributes = name.attributes;
        found.push_back(entry);
    }
}

void addFurtherName(int32_t owner, const FileEntry& name) {
    countFurtherName();
    names.push_back({pathHash(entryAt(owner).path), name.path, name.attributes, owner});
    sorted = false;
}

void addFurtherName(const FileEntry& owner, const FileEntry& name) {
    countFurtherName();
    names.push_back({pathHash(owner.path), name.path, name.attributes, notInTable});
    sorted = false;
}

void chooseFirstNames() {
    if (names.empty()) return;
    std::sort(names.begin(), names.end(), byOwnerIndex);
    for (auto first = names.begin(); first != names.end();) {
        auto end = first + 1;
        while (end != names.end() && end->ownerIndex == first->ownerIndex) ++end;
        if (first->ownerIndex != notInTable) chooseFirstName(first, end);
        first = end;
    }
    sorted = false;
}

int32_t furtherNameCount() { return static_cast<int32_t>(names.size()); }

int32_t furtherNamesOf(const FileEntry& owner, int32_t& first) {
    first = 0;
    if (names.empty()) return 0;
    if (!sorted) {
        std::sort(names.begin(), names.end(), before);
        sorted = true;
    }
    const FurtherName key{pathHash(owner.path), Text(), 0, notInTable};
    auto at = std::lower_bound(names.begin(), names.end(), key, before);
    auto end = at;
    while (end != names.end() && end->owner == key.owner) ++end;
    while (at != end && !sameInode(owner, *at)) ++at;
    first = static_cast<int32_t>(at - names.begin());
    int32_t count = 0;
    for (auto n = at; n != end && sameInode(owner, *n); ++n) ++count;
    return count;
}

FileEntry furtherName(const FileEntry& owner, int32_t index) {
    const FurtherName& name = names[static_cast<std::size_t>(index)];
    FileEntry entry = owner;
    entry.path = name.path;
    entry.attributes = name.attributes;
    return entry;
}
