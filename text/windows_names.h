// The catalogue's form of a Windows name. The Windows layer reads names as
// UTF-16 and keeps them in the catalogue as Windows-1252 bytes, one byte per
// character, wherever Windows-1252 has the character: the form the ANSI
// functions gave, so such paths sort, measure and print as they always did.
// A character that Windows-1252 lacks is the mark byte 0x01 followed by the
// character in UTF-8 (a lone surrogate too, in the UTF-8 pattern of its
// code), so the layer can turn every path back into the exact UTF-16 name.
// The characters U+0001 and U+0002 are marked as well (Windows allows no
// control character in a name, but an argument may hold one), so neither
// mark is a character of its own (0x02 begins a long form:
// text/long_forms.h), and the bytes behind the mark are 0x80 or above (0x01
// and 0x02 for those two): no "\", ":" or "." can appear inside a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint8_t foreignCharacterMark = 0x01;

// The Unicode code point of a Windows-1252 byte. The five codes Windows-1252
// leaves free (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the code point of
// their own value, as the system's conversion has them.
uint32_t codePointOfAnsi(uint8_t ansi);

// Appends the catalogue form of one character (a code point, or a lone
// surrogate) to out.
void appendWindowsCharacter(std::string& out, uint32_t codePoint);

// Reads the character that begins at text[at]: its code point, whether it is
// marked (Windows-1252 lacks it, or it is U+0001), and its
// length in bytes, at least 1. A mark whose character was cut off at the end
// of the text is one marked character up to the end; any other mark without
// a character behind it is the control character U+0001.
struct WindowsCharacter {
    uint32_t codePoint = 0;
    bool marked = false;
    std::size_t length = 1;
};
WindowsCharacter readWindowsCharacter(std::string_view text, std::size_t at);

// The path that GetFinalPathNameByHandle gives for a directory, in the
// catalogue's form, written as a user writes a path: "\\?\C:\Daten" is
// "C:\Daten", "\\?\UNC\server\share\x" is "\\server\share\x"; any other
// "\\?\" form (a volume without a drive letter) stays as it is. No trailing
// separator but on a drive's root ("C:\"). Empty stays empty: not known.
std::string dosFormOfFinalPath(std::string_view finalPath);
