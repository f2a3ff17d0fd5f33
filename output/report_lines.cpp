// Composition of report, statistics and batch lines. Every line is a Text of
// at most 255 characters; a batch command that would not fit is never cut (a
// cut path can name another file) but replaced by a remark.
#include "output/report_lines.h"

#include <iterator>

#include "catalog/dos_forms.h"
#include "text/codepage.h"
#include "text/strings.h"

namespace {

bool hasDoubleQuote(const Text& path) { return path.view().find('"') != std::string_view::npos; }

// The longest line a member's commands take: the unprotect line's text behind
// P (a quote and " -s -h") is the longest; hide and delete take a quote and 3.
constexpr std::size_t beforePathLength = 8;
constexpr std::size_t unprotectBehindLength = 7;
constexpr std::size_t commandBehindLength = 4;

}  // namespace

Text reportLine(const FileEntry& entry, int64_t originalSize, bool furtherName) {
    const int64_t size = entry.size.get();
    Text line = formatNumber(size, 10, false);
    line.append(furtherName ? "= " : size != originalSize ? "+ " : "  ");
    // The attributes and the time, "rash  dd.mm.yy  hh:mm:ss  ", composed in
    // place: every field of a packed time has two digits at most (and its
    // year four).
    char fields[] = "....  dd.mm.yy  hh:mm:ss  ";
    if (entry.attributes & attributeReadOnly) fields[0] = 'r';
    if (entry.attributes & attributeArchive) fields[1] = 'a';
    if (entry.attributes & attributeSystem) fields[2] = 's';
    if (entry.attributes & attributeHidden) fields[3] = 'h';
    const DosTime t = unpackDosTime(entry.dateTime);
    const int32_t values[] = {t.day, t.month, t.year % 100, t.hour, t.minute, t.second};
    const std::size_t places[] = {6, 9, 12, 16, 19, 22};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        fields[places[i]] = static_cast<char>('0' + values[i] / 10 % 10);
        fields[places[i] + 1] = static_cast<char>('0' + values[i] % 10);
    }
    line.append(std::string_view(fields, sizeof fields - 1));
    line.append(displayPath(entry.path));
    return line;
}

std::vector<Text> statisticsLines(const Totals& totals) {
    auto numbered = [](const char* label, int64_t value) {
        Text line = label;
        line.append(formatNumber(value, 0, false));
        return line;
    };
    return {Text(),
            "---- Statistik ----",
            Text(),
            numbered("Insgesammt  Dateien       : ", totals.fileCount),
            numbered("            Bytes         : ", totals.totalBytes),
            Text(),
            numbered("Doppelt     Dateien       : ", totals.duplicateCount),
            numbered("            Bytes         : ", totals.duplicateBytes)};
}

Text batchPath(const Text& path) {
    Text out;
    std::string_view rest = path.view();
    for (std::size_t percent; (percent = rest.find('%')) != std::string_view::npos;) {
        out.append(rest.substr(0, percent + 1));
        out.append('%');
        rest.remove_prefix(percent + 1);
    }
    out.append(rest);
    return out;
}

Text batchLine(BatchCommand command, const Text& oemPath) {
    static const char* const before[] = {"attrib \"", "attrib \"", "del    \"", "rem    \""};
    static const char* const behind[] = {"\" +h", "\" -s -h", "\" /f", "\""};
    int c = static_cast<int>(command);
    Text line = before[c];
    line.append(oemPath);
    line.append(behind[c]);
    return line;
}

BatchMember batchMember(const FileEntry& entry) {
    BatchMember member;
    // The path is converted first and doubled second, so the doubling and the
    // measure see the very bytes that are written; the doubled length is
    // measured uncut (a path near 255 grows past it).
    Text oem = maskControlCharacters(pathToOem(entry.path));
    std::size_t percentSigns = 0;
    for (std::size_t i = 0; i < oem.size(); ++i) percentSigns += oem[i] == '%';
    member.oemPath = batchPath(oem);
    member.needsUnprotect = (entry.attributes & (attributeHidden | attributeSystem)) != 0;
    std::size_t longest = beforePathLength + oem.size() + percentSigns +
                          (member.needsUnprotect ? unprotectBehindLength : commandBehindLength);
    member.safe = longest <= Text::capacity && !hasDoubleQuote(entry.path) &&
                  !hasControlCharacter(entry.path) && !pathHasCharacterWithoutOem(entry.path);
    return member;
}
