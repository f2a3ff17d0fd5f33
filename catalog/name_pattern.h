// The names /x:<Muster> leaves out: a pattern of "*" (any characters, none
// too) and "?" (one character) matched against a file's or directory's own
// name, character by character, never byte by byte: "?" stands for one
// umlaut in a UTF-8 name and for one marked character in the Windows form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// windowsForm: both texts are in the catalogue's Windows form (Windows-1252
// with marked characters and long forms, text/windows_names.h), compared
// without regard to letter case, as Windows compares names; otherwise both
// are UTF-8 bytes (a byte that is no part of valid UTF-8 is one character of
// its own) and compared exactly, as Linux compares names.
bool nameMatches(std::string_view pattern, std::string_view name, bool windowsForm);

// The patterns of a run, read into characters once.
class NamePatterns {
public:
    NamePatterns() = default;
    NamePatterns(const std::vector<std::string>& patterns, bool windowsForm);
    bool empty() const { return patterns_.empty(); }
    bool matchAny(std::string_view name) const;

private:
    std::vector<std::vector<uint32_t>> patterns_;
    bool windowsForm_ = false;
};
