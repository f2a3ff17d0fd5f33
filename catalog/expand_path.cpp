// Path expansion: the root and prefix of an argument, then "." and ".."
// resolved behind the root, then the trailing separator rule.
#include "catalog/expand_path.h"

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Resolves "." and ".." in rest (components split at separator); ".." with
// nothing before it is dropped. Empty components vanish.
std::vector<std::string> normalise(const std::string& rest, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With <= a separator at the very end yields one more, empty component, which is dropped like
    // those between doubled separators.
    while (start <= rest.size()) {
        std::size_t end = rest.find(separator, start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Prepares a directory for an appended "\": "C:\Work\" becomes "C:\Work", and the root "C:\"
// becomes "C:", so that substr(2) then leaves nothing.
std::string withoutTrailingBackslash(std::string s) {
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    if (s.size() == 3 && s[1] == ':') return s.substr(0, 2);
    return s;
}

// A drive whose lookup returns nothing is taken to stand at its root.
std::string driveDirectory(char drive, DriveDirectoryLookup lookup) {
    std::string current = lookup(drive);
    if (current.empty()) return std::string(1, drive) + ":\\";
    return current;
}

// Only these forms are complete without the current directory.
bool windowsPathIsAbsolute(std::string_view argument) {
    // "D:sub" counts too: it is completed from that drive's own directory, which the lookup
    // supplies, not from the current directory.
    if (argument.size() >= 2 && isLetter(argument[0]) && argument[1] == ':') return true;
    return argument.size() >= 2 && (argument[0] == '\\' || argument[0] == '/') &&
           (argument[1] == '\\' || argument[1] == '/');
}

}  // namespace

std::string expandWindowsPath(std::string_view argumentText, std::string_view currentDirectory,
                              DriveDirectoryLookup currentDirectoryOfDrive) {
    std::string argument(argumentText);
    // Read before the loop below turns "/" into "\", so "C:\dir\" keeps its end while "C:\dir/"
    // becomes "C:\dir".
    bool endsWithBackslash = !argument.empty() && argument.back() == '\\';
    for (char& c : argument)
        if (c == '/') c = '\\';

    // full = root + "\" + rest, where root is "X:" or "\\server\share".
    std::string root, rest;
    bool network = false;
    if (argument.size() >= 2 && isLetter(argument[0]) && argument[1] == ':') {
        char drive = upper(argument[0]);
        root = std::string(1, drive) + ":";
        if (argument.size() == 2) {
            rest = driveDirectory(drive, currentDirectoryOfDrive).substr(2);
        } else if (argument[2] != '\\') {
            // With "D:\Work" as the drive's directory, "d:sub" gives the rest "\Work\sub".
            rest = withoutTrailingBackslash(driveDirectory(drive, currentDirectoryOfDrive))
                       .substr(2) + "\\" + argument.substr(2);
        } else {
            rest = argument.substr(2);
        }
    } else if (argument.size() >= 2 && argument[0] == '\\' && argument[1] == '\\') {
        network = true;
        std::size_t server = argument.find('\\', 2);
        // If the server or share has no "\" behind it, share is npos: the whole argument becomes
        // the root and rest stays empty. "\\server\share\dir" splits into "\\server\share" and
        // "\dir".
        std::size_t share = server == std::string::npos ? server : argument.find('\\', server + 1);
        root = argument.substr(0, share);
        rest = share == std::string::npos ? "" : argument.substr(share);
    } else if (!argument.empty() && argument[0] == '\\') {
        // A path from the root without a drive borrows the drive of the current directory: "\dir"
        // under "C:\Work" becomes "C:\dir".
        root = std::string(currentDirectory.substr(0, 2));
        rest = argument;
    } else {
        std::string current(currentDirectory);
        root = current.substr(0, 2);
        rest = withoutTrailingBackslash(current).substr(2) + "\\" + argument;
    }

    // The root stays out of the components, so ".." cannot climb past the drive or the share:
    // "C:\a\..\..\b" ends as "C:\b".
    std::vector<std::string> parts = normalise(rest, '\\');
    std::string result = root + "\\" + joined(parts, '\\');
    // A bare share loses the "\" just added; the next step puts it back only if the argument ended
    // with one.
    if (network && parts.empty()) result = root;
    // An empty argument means the current directory and gets a trailing separator, as if it had
    // been typed.
    bool keepTrailing = network ? endsWithBackslash : endsWithBackslash || argument.empty();
    if (keepTrailing && result.back() != '\\') result += '\\';
    return result;
}

std::string expandPosixPath(std::string_view argumentText, std::string_view currentDirectory) {
    std::string argument(argumentText);
    bool keepTrailing = argument.empty() || argument.back() == '/';
    // A current directory of "/" makes "//name" here; the empty component vanishes in normalise.
    std::string full = !argument.empty() && argument[0] == '/'
                           ? argument
                           : std::string(currentDirectory) + "/" + argument;
    std::string result = "/" + joined(normalise(full, '/'), '/');
    // With no components left the result is "/" already, and a second separator must not follow.
    if (keepTrailing && result.back() != '/') result += '/';
    return result;
}

bool expandPath(std::string_view argument, std::string& expanded) {
    std::string current;
    bool currentKnown = platform::currentDirectory(current);
    if (platform::facts().windowsPathRules) {
        // An unknown current directory matters only to an argument that needs it; on failure
        // expanded is left as it was.
        if (!currentKnown && !windowsPathIsAbsolute(argument)) return false;
        expanded = expandWindowsPath(argument, current, platform::currentDirectoryOfDrive);
        return true;
    }
    if (!currentKnown && (argument.empty() || argument[0] != '/')) return false;
    expanded = expandPosixPath(argument, current);
    return true;
}
