// Wildcard matching of names for /x:<Muster>: both texts are read into
// characters first, then matched by the usual greedy walk that goes back
// to the last "*" on a mismatch (linear in practice, never exponential).
#include "catalog/name_pattern.h"

#include <cstdint>

#include "text/long_forms.h"
#include "text/windows_names.h"

namespace {

constexpr uint32_t anyRun = '*';
constexpr uint32_t anyOne = '?';

// One UTF-8 character at text[at], or the lone byte where it is none:
// its value (a lone byte as 0x110000 and above, so that it never equals a
// character) and its length.
uint32_t readUtf8(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                                                 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    bool valid = length != 0 && at + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        valid = (byte(at + k) & 0xC0) == 0x80;
        value = value << 6 | (byte(at + k) & 0x3Fu);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && value >= smallest[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    if (!valid) {
        at += 1;
        return 0x110000u + lead;
    }
    at += length;
    return value;
}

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
        for (std::size_t at = 0; at < text.size();) out.push_back(readUtf8(text, at));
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
