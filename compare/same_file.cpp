// The same-file rule and the members of one turn's group.
#include "compare/same_file.h"

namespace {

uint64_t stampKey(const platform::OpenFileFacts& f) {
    return static_cast<uint64_t>(f.modified.whole) * 1000000007ull ^
           static_cast<uint64_t>(f.modified.fraction) ^ static_cast<uint64_t>(f.size) << 20;
}

uint64_t identityKey(const platform::OpenFileFacts& f) {
    return f.identity.index * 0x9E3779B97F4A7C15ull ^ f.identity.volume;
}

}  // namespace

bool sameFile(const platform::OpenFileFacts& a, const platform::OpenFileFacts& b) {
    if (a.identity == b.identity) return true;
    if (!a.onOverlay && !b.onOverlay) return false;
    return a.size == b.size && a.modified == b.modified;
}

// The first member that is the file of facts, one that shows its inode
// number preferred.
bool TurnMembers::nameIn(const Members& members, uint64_t key, const platform::OpenFileFacts& facts,
                         int32_t& owner) {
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

void TurnMembers::clear() {
    shown_.clear();
    others_.clear();
    byIdentity_.clear();
}

// A member not on such a file system can only be a name of a member that
// is (or of one of its own identity): it is looked for there alone, so a
// group of many copies with one time costs no comparison of every pair.
void TurnMembers::preferMemberOfSameInode(int32_t index, const platform::OpenFileFacts& facts,
                                          int32_t& owner) const {
    const FileEntry& entry = entryAt(index);
    if (entry.size.get() != blockSize_ || entry.dateTime != blockTime_) return;
    const uint64_t stamp = stampKey(facts);
    for (const Members* members : {&shown_, &others_}) {
        auto range = members->equal_range(stamp);
        for (auto m = range.first; m != range.second; ++m)
            if (m->second.facts.identity.index == facts.identity.index && sameFile(m->second.facts, facts)) {
                owner = m->second.index;
                return;
            }
    }
}

bool TurnMembers::nameOfMember(int32_t index, const platform::OpenFileFacts& facts, int32_t& owner) {
    const FileEntry& entry = entryAt(index);
    if (entry.size.get() != blockSize_ || entry.dateTime != blockTime_) {
        clear();
        blockSize_ = entry.size.get();
        blockTime_ = entry.dateTime;
    }
    const uint64_t stamp = stampKey(facts);
    if (nameIn(shown_, stamp, facts, owner) || nameIn(byIdentity_, identityKey(facts), facts, owner)) return true;
    if (facts.onOverlay && nameIn(others_, stamp, facts, owner)) return true;
    (facts.onOverlay ? shown_ : others_).emplace(stamp, Member{facts, index});
    byIdentity_.emplace(identityKey(facts), Member{facts, index});
    return false;
}
