// The same-file rule and the members of one turn's group. A member can be a
// name of another only through a file system that shows files of another,
// so the members are kept in two sets: those on such a file system by their
// size and last write, every other by its identity.
#include "compare/same_file.h"

#include <unordered_map>

namespace {

uint64_t stampKey(const platform::OpenFileFacts& f) {
    return static_cast<uint64_t>(f.modified.whole) * 1000000007ull ^
           static_cast<uint64_t>(f.modified.fraction) ^ static_cast<uint64_t>(f.size) << 20;
}

uint64_t identityKey(const platform::OpenFileFacts& f) {
    return f.identity.index * 0x9E3779B97F4A7C15ull ^ f.identity.volume;
}

struct Member {
    platform::OpenFileFacts facts;
    int32_t index;  // in the table
};
using Members = std::unordered_multimap<uint64_t, Member>;
Members shown;   // members on a file system that can show another's files, by stamp
Members others;  // every other member, by stamp; identities below
Members byIdentity;
int64_t blockSize = -1;
int32_t blockTime = 0;

// The first member that is the file of facts, one that shows its inode
// number preferred.
bool nameIn(const Members& members, uint64_t key, const platform::OpenFileFacts& facts, int32_t& owner) {
    auto range = members.equal_range(key);
    bool found = false;
    for (auto m = range.first; m != range.second; ++m) {
        if (!sameFile(m->second.facts, facts)) continue;
        if (!found || m->second.facts.identity.index == facts.identity.index) owner = m->second.index;
        if (m->second.facts.identity.index == facts.identity.index) return true;
        found = true;
    }
    return found;
}

void clearMembers() {
    shown.clear();
    others.clear();
    byIdentity.clear();
}

}  // namespace

bool sameFile(const platform::OpenFileFacts& a, const platform::OpenFileFacts& b) {
    if (a.identity == b.identity) return true;
    if (!a.onOverlay && !b.onOverlay) return false;
    return a.size == b.size && a.modified == b.modified;
}

void beginGroup() {
    clearMembers();
    blockSize = -1;
}

// A member not on such a file system can only be a name of a member that
// is (or of one of its own identity): it is looked for there alone, so a
// group of many copies with one time costs no comparison of every pair.
void preferMemberOfSameInode(int32_t index, const platform::OpenFileFacts& facts, int32_t& owner) {
    const FileEntry& entry = entryAt(index);
    if (entry.size.get() != blockSize || entry.dateTime != blockTime) return;
    const uint64_t stamp = stampKey(facts);
    for (const Members* members : {&shown, &others}) {
        auto range = members->equal_range(stamp);
        for (auto m = range.first; m != range.second; ++m)
            if (m->second.facts.identity.index == facts.identity.index && sameFile(m->second.facts, facts)) {
                owner = m->second.index;
                return;
            }
    }
}

bool nameOfMember(int32_t index, const platform::OpenFileFacts& facts, int32_t& owner) {
    const FileEntry& entry = entryAt(index);
    if (entry.size.get() != blockSize || entry.dateTime != blockTime) {
        clearMembers();
        blockSize = entry.size.get();
        blockTime = entry.dateTime;
    }
    const uint64_t stamp = stampKey(facts);
    if (nameIn(shown, stamp, facts, owner) || nameIn(byIdentity, identityKey(facts), facts, owner)) return true;
    if (facts.onOverlay && nameIn(others, stamp, facts, owner)) return true;
    (facts.onOverlay ? shown : others).emplace(stamp, Member{facts, index});
    byIdentity.emplace(identityKey(facts), Member{facts, index});
    return false;
}
