// The further names, in blocks that are never moved (a deque), looked up by
// a hash of their file's path: the table's sort moves the entries, but the
// path of an entry never changes. A name is taken as its owner's only where
// the inode it was catalogued with is the owner's too, so two owners of one
// hash never lend each other a name.
#include "catalog/further_names.h"

#include <algorithm>
#include <deque>

#include "catalog/catalogued_identity.h"
#include "catalog/path_hash.h"

namespace {

struct FurtherName {
    uint64_t owner;     // the hash of the owner's path
    Text path;          // with the catalogued inode (catalog/catalogued_identity.h)
    uint8_t attributes;
    uint32_t order;     // as the scan met them
};
static_assert(sizeof(FurtherName) <= sizeof(FileEntry), "a further name takes an entry's room");

std::deque<FurtherName> names;
bool sorted = true;

bool before(const FurtherName& a, const FurtherName& b) {
    return a.owner != b.owner ? a.owner < b.owner : a.order < b.order;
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
}

void addFurtherName(const FileEntry& owner, const FileEntry& name) {
    countFurtherName();
    names.push_back({pathHash(owner.path), name.path, name.attributes,
                     static_cast<uint32_t>(names.size())});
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
    const FurtherName key{pathHash(owner.path), Text(), 0, 0};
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
