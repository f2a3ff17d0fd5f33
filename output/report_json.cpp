// REPORT.JSON's pieces (output/report_json.h). Each piece is whole JSON
// syntax between the members, so that the document is valid once its last
// piece is written, and never before: a cut document fails to parse.
#include "output/report_json.h"

#include "catalog/catalogued_identity.h"
#include "platform/platform.h"
#include "text/long_forms.h"
#include "text/utf8.h"
#include "text/windows_names.h"

namespace {

void appendEscape(std::string& out, uint32_t code) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

// One character of a JSON string: quote, backslash and control characters
// escaped, a lone surrogate as its escape (its UTF-8 pattern is no UTF-8).
void appendCharacter(std::string& out, uint32_t c) {
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
        appendEscape(out, c);
    } else {
        appendUtf8(out, c);
    }
}

// For plain ASCII only: each byte is taken as a code point of its own, so a UTF-8 sequence would
// come out as several wrong characters. The cast keeps a negative char from becoming a huge code.
void appendString(std::string& out, std::string_view ascii) {
    out += '"';
    for (char c : ascii) appendCharacter(out, static_cast<uint8_t>(c));
    out += '"';
}

// Begins with the comma, so it must follow another field of the same object. The key goes out
// unescaped and has to be plain text.
void appendNumber(std::string& out, const char* key, int64_t value) {
    out += ", \"";
    out += key;
    out += "\": ";
    out += std::to_string(value);
}

void appendFlag(std::string& out, const char* key, bool value) {
    out += ", \"";
    out += key;
    out += value ? "\": true" : "\": false";
}

// A list of names and, where any is not exact, the list of their bytes
// beside it (null for an exact one).
void appendNameList(std::string& out, const char* key, const std::vector<std::string>& names, bool windowsForm) {
    out += '"';
    out += key;
    out += "\": [";
    bool exact = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        // The call stands left of && on purpose: the other way round, the first inexact name would
        // stop all later ones from being written.
        exact = appendJsonName(out, names[i], windowsForm) && exact;
    }
    out += ']';
    if (exact) return;
    out += ", \"";
    out += key;
    out += "Bytes\": [";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        // The first pass kept only one flag for the whole list, so each name is converted again,
        // into a string that is thrown away, to learn whether it is exact. The names "a" and the
        // single byte FF give [null, "/w=="], in step with the list before it.
        std::string probe;
        if (appendJsonName(probe, names[i], windowsForm)) out += "null";
        else appendString(out, base64(names[i]));
    }
    out += ']';
}

// Both fields are written in either case, as null where no identity is known, so that a reader
// finds the same keys in each entry.
void appendIdentity(std::string& out, const FileEntry& entry) {
    platform::FileIdentity identity;
    if (!cataloguedIdentity(entry, identity)) {
        out += ", \"device\": null, \"inode\": null";
        return;
    }
    out += ", \"device\": " + std::to_string(identity.volume);
    out += ", \"inode\": " + std::to_string(identity.index);
}

const char* reasonName(LeftOutReason reason) {
    switch (reason) {
        case LeftOutReason::Name: return "name";
        case LeftOutReason::Size: return "size";
        case LeftOutReason::PathTooLong: return "pathTooLong";
        case LeftOutReason::TooLarge: return "tooLarge";
        case LeftOutReason::NotOpened: return "notOpened";
        case LeftOutReason::DirectoryUnreadable: return "directoryUnreadable";
        case LeftOutReason::NoStoredData: return "noStoredData";
    }
    return "";
}

// A directory without its separator, the root (and a drive's root) as it is.
std::string_view withoutSeparator(std::string_view path) {
    const char separator = platform::facts().pathSeparator;
    // The size test comes first: it keeps back() and the index size() - 2 within the path when
    // that is empty or one character long.
    if (path.size() > 1 && path.back() == separator && path[path.size() - 2] != ':') path.remove_suffix(1);
    return path;
}

}  // namespace

// Appends the name as a quoted string and returns whether that string stands for it exactly. False
// means that at least one byte was not valid UTF-8 and the caller must add the bytes themselves;
// the Windows form always returns true.
bool appendJsonName(std::string& out, std::string_view name, bool windowsForm) {
    out += '"';
    bool exact = true;
    if (windowsForm) {
        const std::string whole = hasLongFormReference(name) ? expandedLongForms(name) : std::string(name);
        for (std::size_t at = 0; at < whole.size();) {
            const WindowsCharacter c = readWindowsCharacter(whole, at);
            appendCharacter(out, c.codePoint);
            at += c.length;
        }
    } else {
        for (std::size_t at = 0; at < name.size();) {
            bool valid = true;
            // readUtf8 moves at forward itself, which is why the loop has no step. An invalid byte
            // is shown as its ANSI character, which keeps the document valid but no longer tells
            // which byte it was.
            const uint32_t c = readUtf8(name, at, valid);
            appendCharacter(out, valid ? c : codePointOfAnsi(static_cast<uint8_t>(c)));
            exact = exact && valid;
        }
    }
    out += '"';
    return exact;
}

// Writes no comma in front, unlike appendNumber and appendFlag, so it can open an object. The
// second field, with "Bytes" added to the key, appears only for an inexact name.
void appendNameField(std::string& out, const char* key, std::string_view name, bool windowsForm) {
    out += '"';
    out += key;
    out += "\": ";
    if (appendJsonName(out, name, windowsForm)) return;
    out += ", \"";
    out += key;
    out += "Bytes\": ";
    appendString(out, base64(name));
}

std::string base64(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits, read out as four digits of six bits; missing bytes count as
        // zero and their digits become '='. The single byte "M" (0x4D) gives 19 and 16, thus
        // "TQ==".
        uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
        out += digits[group >> 18 & 63];
        out += digits[group >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

// Ends inside the open "leftOut" list. Entries from jsonLeftOut may follow, and jsonGroupsStart
// must close the list even when there are none.
std::string jsonDocumentStart(const std::vector<std::string>& arguments, const RunOptions& options,
                              bool windowsForm) {
    std::string out = "{\"format\": \"zwil-report\", \"version\": " + std::to_string(reportJsonVersion) + ",\n";
    appendNameList(out, "arguments", arguments, windowsForm);
    out += ",\n\"options\": {\"mixedLengths\": ";
    out += options.mixedLengths ? "true" : "false";
    appendNumber(out, "prefixLength", options.prefixLength);
    appendNumber(out, "minimumSize", options.minimumSize);
    out += ", ";
    appendNameList(out, "leftOutNames", options.leftOutNames, windowsForm);
    out += "},\n\"leftOut\": [";
    return out;
}

std::string jsonLeftOut(bool first, std::string_view path, LeftOutReason reason, bool isDirectory,
                        bool windowsForm) {
    std::string out = first ? "\n{" : ",\n{";
    appendNameField(out, "path", isDirectory ? withoutSeparator(path) : path, windowsForm);
    out += ", \"reason\": ";
    appendString(out, reasonName(reason));
    appendFlag(out, "directory", isDirectory);
    out += '}';
    return out;
}

std::string jsonGroupsStart() { return "],\n\"groups\": ["; }

std::string jsonMember(const JsonMember& member, bool windowsForm) {
    const FileEntry& entry = *member.entry;
    std::string out = "{";
    appendNameField(out, "path", entry.path.view(), windowsForm);
    appendNumber(out, "size", entry.size.get());
    appendNumber(out, "writeTime", platform::unixNanoseconds(cataloguedWriteTime(entry)));
    appendIdentity(out, entry);
    appendFlag(out, "protected", member.isProtected);
    appendFlag(out, "longer", member.longer);
    out += ", \"names\": [";
    // Each further entry gets only its path and identity; size, time and flags stand once, on the
    // member. An empty list gives "names": [].
    for (std::size_t k = 0; k < member.names->size(); ++k) {
        const FileEntry& name = (*member.names)[k];
        out += k == 0 ? "{" : ", {";
        appendNameField(out, "path", name.path.view(), windowsForm);
        appendIdentity(out, name);
        out += '}';
    }
    out += "]}";
    return out;
}

std::string jsonGroupStart(bool firstGroup) { return firstGroup ? "\n{\"original\": " : ",\n{\"original\": "; }
// Comes after the original's jsonMember and opens the list that jsonGroupEnd closes, so a group
// needs both. Further duplicates are each preceded by jsonNextDuplicate.
std::string jsonFirstDuplicate() { return ",\n \"duplicates\": [\n  "; }
std::string jsonNextDuplicate() { return ",\n  "; }
std::string jsonGroupEnd() { return "]}"; }

// Closes the "groups" list first, so it is valid only after jsonGroupsStart and the last
// jsonGroupEnd. The paths are looked up by index here, so the catalogue must still hold its
// entries.
std::string jsonDocumentEnd(const std::vector<JsonComparisonLeftOut>& leftOut, const JsonStatistics& statistics,
                            bool windowsForm) {
    std::string out = "],\n\"leftOutWhileComparing\": [";
    for (std::size_t i = 0; i < leftOut.size(); ++i) {
        out += i == 0 ? "\n{" : ",\n{";
        appendNameField(out, "path", entryAt(leftOut[i].index).path.view(), windowsForm);
        out += ", \"reason\": ";
        appendString(out, leftOut[i].changed ? "changed" : "unreadable");
        out += '}';
    }
    // The first field is written by hand because appendNumber would put a comma right after the
    // brace.
    out += "],\n\"statistics\": {\"files\": " + std::to_string(statistics.files);
    appendNumber(out, "bytes", statistics.bytes);
    appendNumber(out, "duplicates", statistics.duplicates);
    appendNumber(out, "duplicateBytes", statistics.duplicateBytes);
    out += "}}\n";
    return out;
}
