// The act's lines on the console (see shown_text.h).
#include "act/shown_text.h"

#include <cstdint>

#include "platform/platform.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace {

// The length of the valid UTF-8 sequence at the start of bytes (0: none),
// and its code point.
std::size_t sequence(std::string_view bytes, uint32_t& codePoint) {
    // Needs at least one byte; the loop in shownName guarantees it.
    const auto lead = static_cast<uint8_t>(bytes[0]);
    std::size_t length = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would pass 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    else return 0;
    // A sequence cut off by the name's end is refused before the loop could read past the view.
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(bytes[i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below its minimum 0x800, and ED A0 80 to the surrogate 0xD800; both
    // are refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string shownName(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        uint32_t codePoint = 0;
        const std::size_t length = sequence(bytes, codePoint);
        // C2 9B decodes to 0x9B, so both bytes together become one "_".
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length == 0 || control) out += '_';
        else out.append(bytes.substr(0, length));
        // After a bad byte only that byte is skipped, so E2 41 gives "_A".
        bytes.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

void sayLine(std::string_view cp850, std::string_view name) {
    std::string line;
    line.reserve(cp850.size() * 2 + name.size() + 1);
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : cp850) appendUtf8(line, oemToUnicode(static_cast<uint8_t>(c)));
    line += shownName(name);
    line += '\n';
    platform::consoleWriteBytes(line);
}
