// The inodes of the catalogued files and the physical paths of the walked
// arguments (see the header for why they are kept this way).
#include "catalog/catalogued_identity.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr std::size_t inodeBytes = sizeof(uint64_t);
constexpr std::size_t inodeAt = Text::capacity - inodeBytes;  // path bytes that leave room

// A path longer than inodeAt: its inode under a 64-bit hash of the path. Two
// long paths of one hash cannot be told apart; neither has an inode then, so
// a script keeps both.
struct LongPathInode {
    uint64_t hash;
    uint64_t inode;
};
std::vector<LongPathInode> longPathInodes;
bool longPathsSorted = true;

struct WalkedArgument {
    std::string path;      // with its separator
    std::string physical;  // empty: not known
};
std::vector<WalkedArgument> walkedArguments;

uint64_t pathHash(const Text& path) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (std::size_t i = 0; i < path.size(); ++i) {
        h ^= path.byteAt(i);
        h *= 1099511628211ull;
    }
    return h;
}

bool byHash(const LongPathInode& a, const LongPathInode& b) { return a.hash < b.hash; }

}  // namespace

void resetCataloguedIdentities() {
    std::vector<LongPathInode>().swap(longPathInodes);
    longPathsSorted = true;
    walkedArguments.clear();
}

void setCataloguedInode(FileEntry& entry, uint64_t inode) {
    if (entry.path.size() <= inodeAt) {
        std::memcpy(&entry.path[inodeAt], &inode, inodeBytes);
        return;
    }
    longPathInodes.push_back({pathHash(entry.path), inode});
    longPathsSorted = false;
}

bool cataloguedInode(const FileEntry& entry, uint64_t& inode) {
    if (entry.path.size() <= inodeAt) {
        std::memcpy(&inode, entry.path.data() + inodeAt, inodeBytes);
        return true;
    }
    if (!longPathsSorted) {
        std::sort(longPathInodes.begin(), longPathInodes.end(), byHash);
        longPathsSorted = true;
    }
    const LongPathInode key{pathHash(entry.path), 0};
    auto range = std::equal_range(longPathInodes.begin(), longPathInodes.end(), key, byHash);
    if (range.second - range.first != 1) return false;
    inode = range.first->inode;
    return true;
}

void addWalkedArgument(const Text& path, const std::string& physical) {
    walkedArguments.push_back({path.str(), physical});
}

// The argument whose path is the longest beginning of the file's: one named
// inside another was walked as itself (a link among its names is followed
// there, but never in the walk of the outer one).
bool cataloguedDirectory(const Text& path, std::string& physical) {
    const std::string_view file = path.view();
    const std::size_t cut = file.rfind(platform::facts().pathSeparator);
    if (cut == std::string_view::npos) return false;
    const std::string_view directory = file.substr(0, cut + 1);
    const WalkedArgument* best = nullptr;
    for (const WalkedArgument& argument : walkedArguments)
        if (directory.substr(0, argument.path.size()) == argument.path &&
            (best == nullptr || argument.path.size() > best->path.size()))
            best = &argument;
    if (best == nullptr || best->physical.empty()) return false;
    physical = best->physical;
    std::string_view below = directory.substr(best->path.size());
    if (below.empty()) return true;
    if (physical.back() != platform::facts().pathSeparator) physical += platform::facts().pathSeparator;
    physical.append(below.data(), below.size() - 1);
    return true;
}
