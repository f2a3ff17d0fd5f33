// The UTF-8 form of a code point, and reading one back: what the CP850
// rendering on a terminal, the catalogue's Windows form of a name, the
// patterns of names and REPORT.JSON need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends the UTF-8 form of a code point (a lone surrogate too, in the
// pattern of its code).
void appendUtf8(std::string& out, uint32_t codePoint);

// Reads the character at text[at] (at < text.size()) and moves at behind
// it. A byte that does not begin a valid UTF-8 character (a stray
// continuation, a cut, overlong or surrogate form, beyond U+10FFFF) is one
// character of its own: valid is then false, at moves one byte on, and the
// value returned is the byte.
uint32_t readUtf8(std::string_view text, std::size_t& at, bool& valid);
