// Which catalogued files lie under a directory the user protected: the
// physical path of each name's directory compared with that of each
// protected directory, that directory itself or anything below it.
#include "catalog/protection.h"

#include <vector>

#include "catalog/catalogued_identity.h"
#include "catalog/further_names.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace {

struct ProtectedDirectory {
    std::string walked;    // the path as expanded, with its separator, long forms too
    std::string physical;  // without a trailing separator unless the root; empty: not known
};
std::vector<ProtectedDirectory> protectedDirectories;

char folded(char c, bool anyCase) {
    return anyCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether path is directory or lies below it; directory without its
// trailing separator, but for the root.
bool within(std::string_view path, std::string_view directory, char separator, bool anyCase) {
    if (path.size() < directory.size()) return false;
    for (std::size_t i = 0; i < directory.size(); ++i)
        if (folded(path[i], anyCase) != folded(directory[i], anyCase)) return false;
    return path.size() == directory.size() || directory.back() == separator || path[directory.size()] == separator;
}

bool nameProtected(const Text& path) {
    const char separator = platform::facts().pathSeparator;
    const bool anyCase = platform::facts().windowsPathRules;
    std::string physical;
    const bool known = cataloguedDirectory(path, physical);
    std::string whole;
    const std::string_view walked = wholePath(path.view(), whole);
    for (const ProtectedDirectory& directory : protectedDirectories) {
        if (known && !directory.physical.empty()) {
            if (within(physical, directory.physical, separator, anyCase)) return true;
        } else if (within(walked, directory.walked, separator, anyCase)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void resetProtection() { protectedDirectories.clear(); }

bool protectableDirectory(const std::string& path) {
    Text directory;
    return directoryPath(path, platform::facts().pathSeparator, directory) && platform::isDirectory(directory);
}

void protectDirectory(const std::string& path) {
    const char separator = platform::facts().pathSeparator;
    Text directory;
    if (!directoryPath(path, separator, directory)) return;
    std::string whole;
    ProtectedDirectory kept{std::string(wholePath(directory.view(), whole)), std::string()};
    if (platform::Directory* open = platform::openDirectory(directory)) {
        if (!platform::physicalDirectoryPath(directory, open, kept.physical)) kept.physical.clear();
        platform::closeDirectory(open);
    }
    protectedDirectories.push_back(kept);
}

bool anyDirectoryProtected() { return !protectedDirectories.empty(); }

void markProtectedFiles() {
    if (protectedDirectories.empty()) return;
    for (int32_t i = 0; i < fileCount; ++i) {
        FileEntry& entry = entryAt(i);
        bool protectedName = nameProtected(entry.path);
        int32_t first = 0;
        const int32_t count = protectedName ? 0 : furtherNamesOf(entry, first);
        for (int32_t k = 0; k < count && !protectedName; ++k) protectedName = nameProtected(furtherName(entry, first + k).path);
        if (protectedName) entry.attributes = static_cast<uint8_t>(entry.attributes | attributeProtected);
    }
}
