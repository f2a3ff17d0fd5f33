// The identities of the catalogued files and the physical paths of the
// walked arguments (see the header for why they are kept this way).
#include "catalog/catalogued_identity.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalog/path_hash.h"
#include "platform/platform.h"
#include "text/long_forms.h"

namespace {

constexpr std::size_t inodeBytes = sizeof(uint64_t);
constexpr std::size_t inodeAt = Text::capacity - inodeBytes;
constexpr std::size_t deviceBytes = sizeof(uint16_t);
constexpr std::size_t deviceAt = inodeAt - deviceBytes;
constexpr std::size_t timeBytes = sizeof(int64_t);
constexpr std::size_t timeAt = deviceAt - timeBytes;  // path bytes that leave room
constexpr std::size_t mostDevices = 65535;  // 0xFFFF marks an identity kept with the long paths

// The devices met, each once; an entry keeps its place here.
std::vector<uint64_t> devices;
std::size_t lastDevice = 0;

// A path longer than timeAt (or a device beyond the table): its identity
// and time under a 64-bit hash of the path. Two long paths of one hash cannot be told
// apart; neither has an identity then, so the comparison leaves both out and
// a script keeps both.
struct LongPathIdentity {
    uint64_t hash;
    platform::FileIdentity identity;
    int64_t writeTime;
};
std::vector<LongPathIdentity> longPathIdentities;
bool longPathsSorted = true;

// The device's place in the table, or false where the table is full.
bool devicePlace(uint64_t device, uint16_t& place) {
    if (lastDevice < devices.size() && devices[lastDevice] == device) {
        place = static_cast<uint16_t>(lastDevice);
        return true;
    }
    auto found = std::find(devices.begin(), devices.end(), device);
    if (found == devices.end()) {
        if (devices.size() == mostDevices) return false;
        devices.push_back(device);
        found = devices.end() - 1;
    }
    lastDevice = static_cast<std::size_t>(found - devices.begin());
    place = static_cast<uint16_t>(lastDevice);
    return true;
}

struct WalkedArgument {
    std::string path;      // with its separator
    std::string physical;  // empty: not known
};
std::vector<WalkedArgument> walkedArguments;

bool byHash(const LongPathIdentity& a, const LongPathIdentity& b) { return a.hash < b.hash; }

// A directory walked: a hash of its path (with its separator) and what the
// scan opened there.
struct WalkedDirectory {
    uint64_t hash;
    platform::FileIdentity identity;
};
std::vector<WalkedDirectory> walkedDirectories;
bool walkedDirectoriesSorted = true;

bool byDirectoryHash(const WalkedDirectory& a, const WalkedDirectory& b) { return a.hash < b.hash; }

}  // namespace

void resetCataloguedIdentities() {
    std::vector<LongPathIdentity>().swap(longPathIdentities);
    longPathsSorted = true;
    devices.clear();
    lastDevice = 0;
    walkedArguments.clear();
    std::vector<WalkedDirectory>().swap(walkedDirectories);
    walkedDirectoriesSorted = true;
}

void setCataloguedIdentity(FileEntry& entry, const platform::FileIdentity& identity, int64_t writeTime) {
    uint16_t device = 0;
    if (entry.path.size() <= timeAt && devicePlace(identity.volume, device)) {
        std::memcpy(&entry.path[inodeAt], &identity.index, inodeBytes);
        std::memcpy(&entry.path[deviceAt], &device, deviceBytes);
        std::memcpy(&entry.path[timeAt], &writeTime, timeBytes);
        return;
    }
    // A short path whose device the table cannot hold is marked long: its
    // bytes after the path are not read as an identity.
    if (entry.path.size() <= timeAt) std::memset(&entry.path[deviceAt], 0xFF, deviceBytes);
    longPathIdentities.push_back({pathHash(entry.path), identity, writeTime});
    longPathsSorted = false;
}

namespace {

// The long paths' record of the entry; nullptr where there is none, or two
// long paths share its hash.
const LongPathIdentity* longPathRecord(const FileEntry& entry) {
    if (!longPathsSorted) {
        std::sort(longPathIdentities.begin(), longPathIdentities.end(), byHash);
        longPathsSorted = true;
    }
    const LongPathIdentity key{pathHash(entry.path), {}, 0};
    auto range = std::equal_range(longPathIdentities.begin(), longPathIdentities.end(), key, byHash);
    if (range.second - range.first != 1) return nullptr;
    return &*range.first;
}

bool keptInPlace(const FileEntry& entry) {
    if (entry.path.size() > timeAt) return false;
    uint16_t device = 0;
    std::memcpy(&device, entry.path.data() + deviceAt, deviceBytes);
    return device < devices.size();
}

}  // namespace

bool cataloguedIdentity(const FileEntry& entry, platform::FileIdentity& identity) {
    if (keptInPlace(entry)) {
        uint16_t device = 0;
        std::memcpy(&device, entry.path.data() + deviceAt, deviceBytes);
        identity.volume = devices[device];
        std::memcpy(&identity.index, entry.path.data() + inodeAt, inodeBytes);
        return true;
    }
    const LongPathIdentity* record = longPathRecord(entry);
    if (record == nullptr) return false;
    identity = record->identity;
    return true;
}

int64_t cataloguedWriteTime(const FileEntry& entry) {
    int64_t writeTime = 0;
    if (keptInPlace(entry)) {
        std::memcpy(&writeTime, entry.path.data() + timeAt, timeBytes);
        return writeTime;
    }
    const LongPathIdentity* record = longPathRecord(entry);
    return record == nullptr ? 0 : record->writeTime;
}

bool cataloguedInode(const FileEntry& entry, uint64_t& inode) {
    platform::FileIdentity identity;
    if (!cataloguedIdentity(entry, identity)) return false;
    inode = identity.index;
    return true;
}

std::string_view wholePath(std::string_view path, std::string& expanded) {
    if (platform::facts().namesAreUtf8 || !hasLongFormReference(path)) return path;
    expanded = expandedLongForms(path);
    return expanded;
}

void addWalkedArgument(const Text& path, const std::string& physical) {
    std::string expanded;
    walkedArguments.push_back({std::string(wholePath(path.view(), expanded)), physical});
}

// The argument whose path is the longest beginning of the file's: one named
// inside another was walked as itself (a link among its names is followed
// there, but never in the walk of the outer one). Compared whole: where the
// walk went deep in a Windows path of another script, a long form stands
// for the path's beginning.
bool cataloguedDirectory(const Text& path, std::string& physical) {
    std::string expanded;
    const std::string_view file = wholePath(path.view(), expanded);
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

void addWalkedDirectory(const Text& path, const platform::FileIdentity& identity) {
    walkedDirectories.push_back({pathHash(path), identity});
    walkedDirectoriesSorted = false;
}

// A directory's path may be walked twice only where it was met anew after
// a wait (the same directory) or changed under the walk: every record of
// the hash must agree.
bool cataloguedDirectoryIdentity(const Text& path, platform::FileIdentity& identity) {
    const std::string_view file = path.view();
    const std::size_t cut = file.rfind(platform::facts().pathSeparator);
    if (cut == std::string_view::npos) return false;
    if (!walkedDirectoriesSorted) {
        std::stable_sort(walkedDirectories.begin(), walkedDirectories.end(), byDirectoryHash);
        walkedDirectoriesSorted = true;
    }
    const WalkedDirectory key{pathHash(file.substr(0, cut + 1)), {}};
    auto range = std::equal_range(walkedDirectories.begin(), walkedDirectories.end(), key, byDirectoryHash);
    if (range.first == range.second) return false;
    for (auto at = range.first; at != range.second; ++at)
        if (!(at->identity == range.first->identity)) return false;
    identity = range.first->identity;
    return true;
}
