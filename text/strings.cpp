// German upper-casing, trailing separators and number formatting.
#include "text/strings.h"

Text upperGerman(const Text& text) {
    Text out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        uint8_t b = text.byteAt(i);
        switch (b) {
            case 0x81: b = 0x9A; break;  // CP850 ü
            case 0x84: b = 0x8E; break;  // CP850 ä
            case 0x94: b = 0x99; break;  // CP850 ö
            case 0xE4: b = 0xC4; break;  // Windows-1252 ä
            case 0xF6: b = 0xD6; break;  // Windows-1252 ö
            case 0xFC: b = 0xDC; break;  // Windows-1252 ü
            default:
                if (b >= 0x61 && b <= 0x7A) b = static_cast<uint8_t>(b - 0x20);
        }
        out[i] = static_cast<char>(b);
    }
    return out;
}

Text addTrailingSeparator(const Text& path, char separator) {
    if (path.empty() || path.back() == separator) return path;
    Text out = path;
    out.append(separator);
    return out;
}

Text formatNumber(int64_t value, uint8_t width, bool zeroFill) {
    // Digits from the unsigned magnitude, so the most negative value needs
    // no special case.
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[21];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char text[Text::capacity];
    int length = 0;
    for (int pad = width - n; pad > 0; --pad) text[length++] = zeroFill ? '0' : ' ';
    while (n > 0) text[length++] = digits[--n];
    return Text(std::string_view(text, static_cast<std::size_t>(length)));
}
