// Wildcard matching of names for /x:<Muster>: both texts are read into
// characters first, then matched by the usual greedy walk that goes back
// to the last "*" on a mismatch (linear in practice, never exponential).
#include "catalog/name_pattern.h"

#include <cstdint>

#include "text/long_forms.h"
#include "text/utf8.h"
#include "text/windows_names.h"

namespace {

constexpr uint32_t anyRun = '*';
constexpr uint32_t anyOne = '?';
constexpr uint32_t loneByte = 0x110000;

// Windows compares names without regard to case: the letters of ASCII and
// Latin-1 (and the few of Windows-1252 beyond it) are folded to capitals;
// "ß" and "ÿ" stay (their capitals are no single Latin-1 letter).
uint32_t foldCase(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0x161 || c == 0x153 || c == 0x17E) return c - 1;  // š œ ž
    return c;
}

std::vector<uint32_t> characters(std::string_view text, bool windowsForm) {
    std::vector<uint32_t> out;
    if (!windowsForm) {
        for (std::size_t at = 0; at < text.size();) {
            bool valid = true;
            const uint32_t c = readUtf8(text, at, valid);
            out.push_back(valid ? c : loneByte + c);  // never equal to a character
        }
        return out;
    }
    const std::string whole = hasLongFormReference(text) ? expandedLongForms(text) : std::string(text);
    for (std::size_t at = 0; at < whole.size();) {
        const WindowsCharacter c = readWindowsCharacter(whole, at);
        out.push_back(foldCase(c.codePoint));
        at += c.length;
    }
    return out;
}

bool matches(const std::vector<uint32_t>& pattern, const std::vector<uint32_t>& name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = pattern.size();  // none yet
    std::size_t nameAtStar = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == anyRun) {
            starAt = p++;
            nameAtStar = n;
        } else if (p < pattern.size() && (pattern[p] == anyOne || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != pattern.size()) {
            p = starAt + 1;
            n = ++nameAtStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == anyRun) ++p;
    return p == pattern.size();
}

}  // namespace

bool nameMatches(std::string_view pattern, std::string_view name, bool windowsForm) {
    return matches(characters(pattern, windowsForm), characters(name, windowsForm));
}

NamePatterns::NamePatterns(const std::vector<std::string>& patterns, bool windowsForm)
    : windowsForm_(windowsForm) {
    for (const std::string& pattern : patterns) patterns_.push_back(characters(pattern, windowsForm));
}

bool NamePatterns::matchAny(std::string_view name) const {
    if (patterns_.empty()) return false;
    const std::vector<uint32_t> nameCharacters = characters(name, windowsForm_);
    for (const std::vector<uint32_t>& pattern : patterns_)
        if (matches(pattern, nameCharacters)) return true;
    return false;
}
