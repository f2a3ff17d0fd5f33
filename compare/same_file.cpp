// The same-file rule and the members of one turn's group. The members are
// kept by inode number, since every two names of one file share it.
#include "compare/same_file.h"

#include <unordered_map>

namespace {

// One-second file systems (ext2 with small inodes) keep no part of a second,
// FAT and exFAT hundredths at most; a file system that keeps nanoseconds
// shows them in nearly every change time.
constexpr int64_t hundredth = 10000000;  // in nanoseconds

bool keptToTheNanosecond(const platform::FileStamp& t) { return t.fraction % hundredth != 0; }

std::unordered_multimap<uint64_t, platform::OpenFileFacts> members;  // by inode number
int64_t blockSize = -1;
int32_t blockTime = 0;

}  // namespace

bool sameFile(const platform::OpenFileFacts& a, const platform::OpenFileFacts& b) {
    if (a.identity == b.identity) return true;
    if (a.identity.index != b.identity.index || a.size != b.size || !(a.modified == b.modified) ||
        !(a.changed == b.changed))
        return false;
    return a.onOverlay || b.onOverlay || keptToTheNanosecond(a.modified) || keptToTheNanosecond(a.changed);
}

void beginGroup() {
    members.clear();
    blockSize = -1;
}

bool nameOfMember(const FileEntry& entry, const platform::OpenFileFacts& facts) {
    if (entry.size.get() != blockSize || entry.dateTime != blockTime) {
        members.clear();
        blockSize = entry.size.get();
        blockTime = entry.dateTime;
    }
    auto sameInode = members.equal_range(facts.identity.index);
    for (auto m = sameInode.first; m != sameInode.second; ++m)
        if (sameFile(m->second, facts)) return true;
    members.emplace(facts.identity.index, facts);
    return false;
}
