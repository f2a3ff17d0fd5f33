// The UTF-8 form of a code point: what both the CP850 rendering on a
// terminal and the catalogue's Windows form of a name need.
#pragma once

#include <cstdint>
#include <string>

// Appends the UTF-8 form of a code point (a lone surrogate too, in the
// pattern of its code).
void appendUtf8(std::string& out, uint32_t codePoint);
