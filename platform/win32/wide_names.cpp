// The Windows layer's names: UTF-16, as the wide-character functions take and
// give them, turned into the catalogue's form (text/windows_names.h) and
// back. Every UTF-16 name comes back exactly as it was, lone surrogates
// included, so a catalogued file is opened by its own name.
#include "platform/win32/win32_shared.h"

#include "text/long_forms.h"
#include "text/windows_names.h"

namespace platform {
namespace win32 {

namespace {

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string formOfWide(const wchar_t* wide, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        uint32_t unit = static_cast<uint16_t>(wide[i]);
        if (isHighSurrogate(unit) && i + 1 < length &&
            isLowSurrogate(static_cast<uint16_t>(wide[i + 1]))) {
            uint32_t low = static_cast<uint16_t>(wide[++i]);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendWindowsCharacter(out, unit);
    }
    return out;
}

std::string formOfWide(const std::wstring& wide) {
    return formOfWide(wide.data(), wide.size());
}

std::wstring wideOfForm(std::string_view catalogued) {
    const std::string whole = expandedLongForms(catalogued);
    const std::string_view form = whole;
    std::wstring out;
    out.reserve(form.size());
    for (std::size_t i = 0; i < form.size();) {
        WindowsCharacter c = readWindowsCharacter(form, i);
        i += c.length;
        if (c.codePoint < 0x10000) {
            out += static_cast<wchar_t>(c.codePoint);
            continue;
        }
        uint32_t above = c.codePoint - 0x10000;
        out += static_cast<wchar_t>(0xD800 + (above >> 10));
        out += static_cast<wchar_t>(0xDC00 + (above & 0x3FF));
    }
    return out;
}

}  // namespace win32
}  // namespace platform
