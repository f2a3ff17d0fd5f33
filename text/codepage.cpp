// The two code-page tables and the conversions built on them. The file system
// of Windows and its command line deliver Windows-1252; Linux delivers bytes
// that are, by convention, UTF-8. Everything ZWIL writes is CP850.
#include "text/codepage.h"

#include "text/long_forms.h"
#include "text/strings.h"

#include "text/utf8.h"
#include "text/windows_names.h"

const uint8_t oemToAnsiTable[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xC1, 0xC2, 0xC0, 0xA9, 0x5F, 0x5F, 0x5F, 0x5F, 0xA2, 0xA5, 0x5F,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xE3, 0xC3, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x5F, 0xCD, 0xCE, 0xCF, 0x5F, 0x5F, 0x5F, 0x5F, 0xA6, 0xCC, 0x5F,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x5F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x5F, 0x5F,
};

uint8_t ansiToOemTable[128];

namespace {

constexpr uint8_t unknownChar = 0x5F;

// The CP850 characters that Windows-1252 lacks (box drawing, blocks and a
// few letters), with their Unicode code points, for the terminal only.
struct OemOnly {
    uint8_t code;
    uint16_t unicode;
};
constexpr OemOnly oemOnlyCharacters[] = {
    {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593}, {0xB3, 0x2502}, {0xB4, 0x2524},
    {0xB9, 0x2563}, {0xBA, 0x2551}, {0xBB, 0x2557}, {0xBC, 0x255D}, {0xBF, 0x2510},
    {0xC0, 0x2514}, {0xC1, 0x2534}, {0xC2, 0x252C}, {0xC3, 0x251C}, {0xC4, 0x2500},
    {0xC5, 0x253C}, {0xC8, 0x255A}, {0xC9, 0x2554}, {0xCA, 0x2569}, {0xCB, 0x2566},
    {0xCC, 0x2560}, {0xCD, 0x2550}, {0xCE, 0x256C}, {0xD5, 0x0131}, {0xD9, 0x2518},
    {0xDA, 0x250C}, {0xDB, 0x2588}, {0xDC, 0x2584}, {0xDF, 0x2580}, {0xF2, 0x2017},
    {0xFE, 0x25A0}, {0xFF, 0x00A0},
};

// Windows-1252 0x83 is the only code below 0xA0 that CP850 can show.
constexpr uint32_t latinSmallFWithHook = 0x0192;

uint8_t oemOfAnsi(uint8_t a) { return a < 0x80 ? a : ansiToOemTable[a - 0x80]; }

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t decodeUtf8(std::string_view s, std::size_t i, uint32_t& codePoint) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    std::size_t length;
    uint32_t minimum;
    if (b >= 0xC2 && b <= 0xDF) { length = 2; codePoint = b & 0x1Fu; minimum = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { length = 3; codePoint = b & 0x0Fu; minimum = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { length = 4; codePoint = b & 0x07u; minimum = 0x10000; }
    else return 0;
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        uint8_t c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (c & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

uint8_t oemOfCodePoint(uint32_t cp) {
    if (cp >= 0xA0 && cp <= 0xFF) return ansiToOemTable[cp - 0x80];
    if (cp == latinSmallFWithHook) return ansiToOemTable[0x83 - 0x80];
    return unknownChar;
}

// Walks a UTF-8 path, calling f with each CP850 byte and whether it does not
// stand for the path's own character: a character CP850 lacks, or a byte that
// is no valid UTF-8 (shown as its Windows-1252 reading, which names another
// file: the one whose name holds that character in UTF-8).
template <typename F>
void forEachOemOfUtf8(std::string_view utf8, F f) {
    for (std::size_t i = 0; i < utf8.size();) {
        uint8_t b = static_cast<uint8_t>(utf8[i]);
        if (b < 0x80) { f(b, false); ++i; continue; }
        uint32_t cp = 0;
        std::size_t n = decodeUtf8(utf8, i, cp);
        uint8_t oem = n == 0 ? oemOfAnsi(b) : oemOfCodePoint(cp);
        f(oem, n == 0 || oem == unknownChar);
        i += n == 0 ? 1 : n;
    }
}

}  // namespace

void buildAnsiToOemTable() {
    for (uint8_t& entry : ansiToOemTable) entry = unknownChar;
    for (unsigned c = 0x80; c <= 0xFF; ++c) {
        uint8_t a = oemToAnsiTable[c - 0x80];
        if (a != unknownChar) ansiToOemTable[a - 0x80] = static_cast<uint8_t>(c);
    }
}

namespace {

// The Windows form: Windows-1252 bytes, a marked character for each one that
// Windows-1252 lacks (text/windows_names.h). f gets each character's CP850
// byte and whether it does not stand for the path's own character: a marked
// character (one "_"), or a Windows-1252 character that CP850 lacks.
template <typename F>
void forEachOemOfWindowsForm(std::string_view form, F f) {
    const std::string whole = expandedLongForms(form);
    const std::string_view path = whole;
    for (std::size_t i = 0; i < path.size();) {
        WindowsCharacter c = readWindowsCharacter(path, i);
        const uint8_t b = static_cast<uint8_t>(path[i]);
        uint8_t oem = c.marked ? unknownChar : oemOfAnsi(b);
        f(oem, c.marked || (b >= 0x80 && oem == unknownChar));
        i += c.length;
    }
}

}  // namespace

Text toOem(const Text& ansi) {
    Text out = ansi;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(oemOfAnsi(ansi.byteAt(i)));
    return out;
}

namespace {

// Most paths are plain ASCII, which every form here leaves as it is.
bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

}  // namespace

Text utf8ToOem(const Text& utf8) {
    if (isAscii(utf8.view())) return utf8;
    Text out;
    forEachOemOfUtf8(utf8.view(), [&](uint8_t oem, bool) { out.append(static_cast<char>(oem)); });
    return out;
}

bool hasCharacterWithoutOem(const Text& path, bool pathIsUtf8) {
    bool lacking = false;
    if (pathIsUtf8) {
        if (isAscii(path.view())) return false;
        forEachOemOfUtf8(path.view(), [&](uint8_t, bool unknown) { lacking = lacking || unknown; });
        return lacking;
    }
    forEachOemOfWindowsForm(path.view(), [&](uint8_t, bool unknown) { lacking = lacking || unknown; });
    return lacking;
}

uint32_t oemToUnicode(uint8_t c) {
    if (c < 0x80) return c;
    for (const OemOnly& o : oemOnlyCharacters)
        if (o.code == c) return o.unicode;
    uint8_t a = oemToAnsiTable[c - 0x80];
    return a == 0x83 ? latinSmallFWithHook : a;
}


namespace {
bool pathsAreUtf8 = false;
}

void setPathsAreUtf8(bool utf8) { pathsAreUtf8 = utf8; }

// The Windows form's plain bytes convert as toOem converts them.
Text pathToOem(const Text& path) {
    if (pathsAreUtf8) return utf8ToOem(path);
    Text out;
    forEachOemOfWindowsForm(path.view(), [&](uint8_t oem, bool) { out.append(static_cast<char>(oem)); });
    return out;
}

bool pathHasCharacterWithoutOem(const Text& path) {
    return hasCharacterWithoutOem(path, pathsAreUtf8);
}

// In the Windows form a marked character is one "_" as well: its bytes are
// no character of the console's.
Text maskControlCharacters(const Text& text) {
    if (!pathsAreUtf8) {
        const std::string whole = expandedLongForms(text.view());
        Text out;
        for (std::size_t i = 0; i < whole.size();) {
            WindowsCharacter c = readWindowsCharacter(whole, i);
            out.append(c.marked || static_cast<uint8_t>(whole[i]) < 0x20 ? '_' : whole[i]);
            i += c.length;
        }
        return out;
    }
    Text out = text;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out.byteAt(i) < 0x20) out[i] = '_';
    return out;
}

bool hasControlCharacter(const Text& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text.byteAt(i) < 0x20) return true;
    return false;
}

Text displayPath(const Text& path) { return maskControlCharacters(pathToOem(path)); }

std::size_t pathLength(std::string_view path) {
    if (pathsAreUtf8) return path.size();
    const std::string whole = expandedLongForms(path);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < whole.size(); ++characters) i += readWindowsCharacter(whole, i).length;
    return characters;
}

std::size_t pathLength(const Text& path) { return pathLength(path.view()); }

bool directoryPath(std::string_view directory, char separator, Text& path) {
    const bool ends = !directory.empty() && directory.back() == separator;
    if (directory.size() < Text::capacity || (ends && directory.size() == Text::capacity)) {
        path = addTrailingSeparator(Text(directory), separator);
        return !path.empty() && path.back() == separator;
    }
    if (pathsAreUtf8 || directory.empty()) return false;
    const std::string_view bare = ends ? directory.substr(0, directory.size() - 1) : directory;
    if (pathLength(bare) + 1 > Text::capacity) return false;
    const std::string reference = longFormReference(bare);
    if (reference.empty()) return false;
    path = Text(reference);
    return path.append(separator);
}

// A directory keeps a byte free for its separator. A long form is made only
// where the plain bytes do not fit, so every path that fitted before is the
// same bytes as before.
bool appendToPath(Text& path, const Text& name, bool directory) {
    const std::size_t room = Text::capacity - (directory ? 1 : 0);
    const bool plainFits = path.size() + name.size() <= room;
    if (pathsAreUtf8) return plainFits && path.append(name);
    // Without a long form every character is a byte or more.
    const bool referenced = hasLongFormReference(path.view()) || hasLongFormReference(name.view());
    if (plainFits && !referenced) return path.append(name);
    std::string whole = expandedLongForms(path.view());
    whole += expandedLongForms(name.view());
    if (pathLength(whole) > room) return false;
    if (plainFits) return path.append(name);
    const std::string reference = longFormReference(whole);
    if (reference.empty()) return false;
    path = Text(reference);
    return true;
}

Text nameInCatalogueForm(std::string_view form) {
    if (form.size() <= Text::capacity) return Text(form);
    const std::string reference = longFormReference(form);
    return Text(reference.empty() ? form.substr(0, Text::capacity) : std::string_view(reference));
}

std::string displayLongPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    auto put = [&](uint8_t oem, bool) { out += static_cast<char>(oem < 0x20 ? '_' : oem); };
    if (pathsAreUtf8) forEachOemOfUtf8(path, put);
    else forEachOemOfWindowsForm(path, put);
    return out;
}
