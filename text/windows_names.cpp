// The catalogue's form of a Windows name: Windows-1252 bytes, and the mark
// followed by UTF-8 for every other character (text/windows_names.h).
#include "text/windows_names.h"

#include "text/utf8.h"
#include "text/long_forms.h"

namespace {

// The code points of Windows-1252 0x80 to 0x9F; 0 where the code is free.
constexpr uint16_t ansiHighRow[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The Windows-1252 byte of a code point; false where there is none, and for
// the codes of the two marks.
bool ansiOfCodePoint(uint32_t codePoint, uint8_t& ansi) {
    if (codePoint == foreignCharacterMark || codePoint == longFormMark) return false;
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        ansi = static_cast<uint8_t>(codePoint);
        return true;
    }
    for (uint8_t i = 0; i < 32; ++i) {
        uint32_t own = ansiHighRow[i] != 0 ? ansiHighRow[i] : 0x80u + i;
        if (own == codePoint) {
            ansi = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the UTF-8 sequence a lead byte begins, 0 for none; surrogate
// codes are accepted, as a Windows name may hold a lone one.
std::size_t sequenceLength(uint8_t lead, uint32_t& bits, uint32_t& minimum) {
    if (lead < 0x80) { bits = lead; minimum = 0; return 1; }
    if (lead >= 0xC2 && lead <= 0xDF) { bits = lead & 0x1Fu; minimum = 0x80; return 2; }
    if (lead >= 0xE0 && lead <= 0xEF) { bits = lead & 0x0Fu; minimum = 0x800; return 3; }
    if (lead >= 0xF0 && lead <= 0xF4) { bits = lead & 0x07u; minimum = 0x10000; return 4; }
    return 0;
}

}  // namespace

uint32_t codePointOfAnsi(uint8_t ansi) {
    if (ansi < 0x80 || ansi >= 0xA0) return ansi;
    uint16_t own = ansiHighRow[ansi - 0x80];
    return own != 0 ? own : ansi;
}

void appendWindowsCharacter(std::string& out, uint32_t cp) {
    uint8_t ansi = 0;
    if (ansiOfCodePoint(cp, ansi)) {
        out += static_cast<char>(ansi);
        return;
    }
    out += static_cast<char>(foreignCharacterMark);
    appendUtf8(out, cp);  // a lone surrogate too, in the pattern of its code
}

WindowsCharacter readWindowsCharacter(std::string_view text, std::size_t at) {
    auto byte = [&text](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    WindowsCharacter c;
    if (byte(at) != foreignCharacterMark) {
        c.codePoint = codePointOfAnsi(byte(at));
        return c;
    }
    c.codePoint = foreignCharacterMark;  // a mark with no character behind it
    if (at + 1 >= text.size()) return c;
    uint32_t bits = 0, minimum = 0;
    std::size_t n = sequenceLength(byte(at + 1), bits, minimum);
    if (n == 0) return c;
    std::size_t k = 1;
    while (k < n && at + 1 + k < text.size() && isContinuation(byte(at + 1 + k))) {
        bits = (bits << 6) | (byte(at + 1 + k) & 0x3Fu);
        ++k;
    }
    if (k < n) {
        if (at + 1 + k < text.size()) return c;  // broken inside the text
        c.codePoint = 0xFFFD;                     // cut off at the end
    } else if (bits < minimum || bits > 0x10FFFF) {
        return c;
    } else {
        c.codePoint = bits;
    }
    c.marked = true;
    c.length = 1 + k;
    return c;
}

std::string dosFormOfFinalPath(std::string_view finalPath) {
    constexpr std::string_view local = "\\\\?\\";
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    std::string path;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (finalPath.substr(0, unc.size()) == unc) {
        path = "\\\\";
        path.append(finalPath.substr(unc.size()));
    } else if (finalPath.substr(0, local.size()) == local && finalPath.size() >= local.size() + 2 &&
               letter(finalPath[local.size()]) && finalPath[local.size() + 1] == ':') {
        path.assign(finalPath.substr(local.size()));
    } else {
        path.assign(finalPath);
    }
    const bool driveRoot = path.size() == 3 && path[1] == ':';
    if (!driveRoot && path.size() > 1 && path.back() == '\\') path.pop_back();
    return path;
}
