// Recognising the options and reading the values of /l:<x> and /m:<Größe>.
#include "app/options.h"

#include "text/strings.h"

namespace {

// Anything that is no hex digit yields 99, above every base in use, so the caller's one comparison
// with the base rejects foreign characters and digits too large for the base alike.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

Text firstCharacters(const Text& text, std::size_t n) {
    Text out = text;
    out.truncate(n);
    return out;
}

}  // namespace

uint32_t readOptionNumber(const Text& rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    // The sign comes before the base mark: "+$10" is read as 16, while "$+10" fails at the "+" and
    // gives 0.
    if (i < rest.size() && rest[i] == '+') ++i;
    uint32_t base = 10;
    if (i < rest.size()) {
        switch (rest[i]) {
            case '$': base = 16; ++i; break;
            case '%': base = 2; ++i; break;
            case '&': base = 8; ++i; break;
            default: break;
        }
    }
    // Nothing is left after the blanks, sign or mark. Because 0 stands for failure, a written "0"
    // cannot be told from a faulty value.
    if (i == rest.size()) return 0;
    uint64_t value = 0;
    for (; i < rest.size(); ++i) {
        int digit = digitValue(rest[i]);
        if (digit >= static_cast<int>(base)) return 0;
        // "$7D0" runs through 7, 7 * 16 + 13 = 125 and 125 * 16 + 0 = 2000.
        value = value * base + static_cast<uint64_t>(digit);
        // Tested after every digit, so value stays within 32 bits between passes and the 64-bit
        // product cannot overflow, however long the input.
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(value);
}

bool readSizeValue(std::string_view rest, int64_t& size) {
    std::size_t digits = 0;
    uint64_t value = 0;
    constexpr uint64_t largest = static_cast<uint64_t>(INT64_MAX);
    for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
        const uint64_t digit = static_cast<uint64_t>(rest[digits] - '0');
        // Tested before multiplying, so value * 10 + digit never exceeds INT64_MAX:
        // 9223372036854775807 passes, and the same number ending in 8 is refused.
        if (value > (largest - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // Leaves room for one suffix character at most, so "1MB" is refused.
    if (digits == 0 || rest.size() > digits + 1) return false;
    uint64_t factor = 1;
    if (rest.size() == digits + 1) {
        switch (rest[digits]) {
            case 'k': case 'K': factor = uint64_t{1} << 10; break;
            case 'm': case 'M': factor = uint64_t{1} << 20; break;
            case 'g': case 'G': factor = uint64_t{1} << 30; break;
            default: return false;
        }
    }
    // Division avoids the overflow the product could have: 8589934591G still fits, 8589934592G
    // would be 2^63. On failure size keeps its old value.
    if (value > largest / factor) return false;
    size = static_cast<int64_t>(value * factor);
    return true;
}

bool isMixedLengthsOption(const Text& argument) { return upperGerman(argument).view() == "/L"; }

bool isPrefixOption(const Text& argument) {
    return upperGerman(firstCharacters(argument, 3)).view() == "/L:";
}

bool isMinimumSizeOption(const Text& argument) {
    return upperGerman(firstCharacters(argument, 3)).view() == "/M:";
}

bool isLeftOutNameOption(const Text& argument) {
    return upperGerman(firstCharacters(argument, 3)).view() == "/X:";
}

namespace {

constexpr std::string_view keepFlag = "--keep=";

}  // namespace

bool isProtectOption(std::string_view argument, bool dashFlags, std::string& directory) {
    if (upperGerman(firstCharacters(Text(argument), 3)).view() == "/O:") {
        // Taken from the argument as written, not from the upper-case copy, since letter case
        // matters in Linux paths.
        directory = std::string(argument.substr(3));
        return true;
    }
    if (dashFlags && argument.substr(0, keepFlag.size()) == keepFlag) {
        directory = std::string(argument.substr(keepFlag.size()));
        return true;
    }
    return false;
}

CommandLineFlag commandLineFlag(const Text& argument, bool dashFlags) {
    std::string_view a = argument.view();
    if (!dashFlags) return a == "/?" ? CommandLineFlag::Help : CommandLineFlag::None;
    if (a.empty() || a[0] != '-') return CommandLineFlag::None;
    // Has to precede the Unknown result below, or the protecting option would be refused as a
    // flag.
    if (a.substr(0, keepFlag.size()) == keepFlag) return CommandLineFlag::None;
    if (a == "-h" || a == "--help") return CommandLineFlag::Help;
    if (a == "--version") return CommandLineFlag::Version;
    return CommandLineFlag::Unknown;
}

// Flags are not looked at here: "-h" counts as a directory, so a caller must ask commandLineFlag
// as well.
bool isDirectoryArgument(const Text& argument, bool strictOptions) {
    std::string directory;
    if (isMinimumSizeOption(argument) || isLeftOutNameOption(argument) ||
        isProtectOption(argument.view(), strictOptions, directory))
        return false;
    if (strictOptions) return !isMixedLengthsOption(argument) && !isPrefixOption(argument);
    return upperGerman(firstCharacters(argument, 2)).view() != "/L";
}
