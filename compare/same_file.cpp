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

using Members = std::unordered_multimap<uint64_t, platform::OpenFileFacts>;
Members shown;   // members on a file system that can show another's files, by stamp
Members others;  // every other member, by stamp; identities below
Members byIdentity;
int64_t blockSize = -1;
int32_t blockTime = 0;

bool nameIn(const Members& members, uint64_t key, const platform::OpenFileFacts& facts) {
    auto range = members.equal_range(key);
    for (auto m = range.first; m != range.second; ++m)
        if (sameFile(m->second, facts)) return true;
    return false;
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
bool nameOfMember(const FileEntry& entry, const platform::OpenFileFacts& facts) {
    if (entry.size.get() != blockSize || entry.dateTime != blockTime) {
        clearMembers();
        blockSize = entry.size.get();
        blockTime = entry.dateTime;
    }
    const uint64_t stamp = stampKey(facts);
    if (nameIn(shown, stamp, facts) || nameIn(byIdentity, identityKey(facts), facts)) return true;
    if (facts.onOverlay && nameIn(others, stamp, facts)) return true;
    (facts.onOverlay ? shown : others).emplace(stamp, facts);
    byIdentity.emplace(identityKey(facts), facts);
    return false;
}
