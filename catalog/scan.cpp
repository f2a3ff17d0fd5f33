// The scan of one directory tree. Each file costs one open, one read of at
// most prefixLength bytes into the one checksumBuffer, and one close; its
// metadata comes from the open file. No directory is walked twice and no file
// is catalogued twice (a file catalogued twice would be found identical to
// itself, and a batch file would then delete its only copy). A path that does
// not fit in 255 characters is skipped with a warning, never cut.
#include "catalog/scan.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalog/dos_forms.h"
#include "catalog/file_table.h"
#include "catalog/identity_set.h"
#include "console/console.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "text/strings.h"

namespace {

int64_t bytesCatalogued = 0;

constexpr int32_t quotaErrorCode = 1816;  // Windows: not enough quota
constexpr std::size_t searchPatternLength = 3;  // the "*.*" behind a directory

uint8_t checksumBuffer[maxPrefixLength];
IdentitySet walkedDirectories;
IdentitySet filesWithSeveralNames;

void warn(const char* warning, const Text& path) {
    Text line = warning;
    line.append(displayPath(path));
    writeLine(line.view());
}

}  // namespace

void warnPathTooLong(const Text& directory, const Text& name) {
    Text path = directory;
    path.append(name);
    warn("Warnung! Pfad zu lang, \x81" "bersprungen: ", path);
}

void warnDirectoryUnreadable(const Text& path) {
    warn("Warnung! Verzeichnis nicht lesbar, \x81" "bersprungen: ", path);
}

namespace {

void reportOpenFailure(const Text& path, int32_t errorCode) {
    if (errorCode == quotaErrorCode) {
        writeLineEnd();
        platform::consoleBrightText();
        writeLine("Windows 2000 : Bitte Service Pack 4 (oder h\x94her) installieren!");
        platform::consoleNormalText();
    }
    Text message = "Fehler! Kann Datei '";
    message.append(maskControlCharacters(path));
    message.append("' nicht \x94" "ffnen!");
    showMessage(MessageKind::Pause, false, 0, 1, message);
}

void catalogueFile(platform::Directory* directory, const platform::DirectoryEntry& entry,
                   const Text& directoryPath) {
    Text path = directoryPath;
    if (!path.append(entry.name)) {
        warnPathTooLong(directoryPath, entry.name);
        return;
    }
    platform::FileHandle file = 0;
    platform::FileInfo info;
    int32_t errorCode = 0;
    switch (platform::openEntryForReading(directory, entry, path, file, info, errorCode)) {
        case platform::OpenResult::NotAFile: return;
        case platform::OpenResult::Failed: reportOpenFailure(path, errorCode); return;
        case platform::OpenResult::Opened: break;
    }
    if (info.linkCount > 1 && !filesWithSeveralNames.insert(info.identity)) {
        platform::closeFile(file);  // met before under another name
        return;
    }
    if (!PackedSize::fits(info.size)) {
        // The record holds 48 bits; a size cut to them would be another size.
        platform::closeFile(file);
        warn("Warnung! Datei zu gro\xE1, \x81" "bersprungen: ", path);
        return;
    }
    FileEntry record;
    record.path = path;
    record.dateTime = packDosTime(info.lastWrite);
    record.size.set(info.size);
    record.attributes = packDosAttributes(info.attributes);
    record.checksum = 0;
    record.marks = 0;
    if (info.size != 0) {
        bytesCatalogued = static_cast<int64_t>(static_cast<uint64_t>(bytesCatalogued) +
                                               static_cast<uint64_t>(info.size));
        int32_t count = platform::readFile(file, checksumBuffer, runOptions().prefixLength);
        record.checksum = byteSum(checksumBuffer, count);
    }
    platform::closeFile(file);
    appendEntry(record);
}

bool isDotOrDotDot(const Text& name) { return name.view() == "." || name.view() == ".."; }

void walk(platform::Directory* directory, const Text& path);

// Prints the directory's line and walks it; a directory already walked gets
// no line, one that could not be opened the warning (its plain line would
// look as if it had been searched).
void enter(platform::Directory* directory, const Text& path) {
    if (directory == nullptr) {
        warnDirectoryUnreadable(path);
        return;
    }
    if (walkedDirectories.insert(platform::directoryIdentity(directory))) {
        writeLine(displayPath(path).view());
        walk(directory, path);
    }
    platform::closeDirectory(directory);
}

bool fitsAsDirectory(const Text& path) {
    return path.size() + 1 + searchPatternLength <= Text::capacity;
}

void walk(platform::Directory* directory, const Text& path) {
    const char separator = platform::facts().pathSeparator;
    platform::DirectoryEntry entry;
    while (platform::nextEntry(directory, entry)) {
        pollKeyboard();
        if (!entry.isDirectory) {
            catalogueFile(directory, entry, path);
            continue;
        }
        if (isDotOrDotDot(entry.name)) continue;
        Text subdirectory = path;
        if (!subdirectory.append(entry.name) || !fitsAsDirectory(subdirectory)) {
            warnPathTooLong(path, entry.name);
            continue;
        }
        platform::Directory* child =
            platform::openSubdirectory(directory, entry.name, subdirectory);
        enter(child, addTrailingSeparator(subdirectory, separator));
    }
}

}  // namespace

const int64_t& totalBytes = bytesCatalogued;

void resetScan() {
    walkedDirectories.clear();
    filesWithSeveralNames.clear();
    bytesCatalogued = 0;
}

// Eight bytes at a time: the even and the odd bytes of a word are added into
// four 16-bit lanes, which hold 128 words (at most 128 x 510) before they are
// folded into the sum.
int32_t byteSumPortable(const uint8_t* bytes, int32_t count) {
    constexpr uint64_t evenBytes = 0x00FF00FF00FF00FFull;
    constexpr int32_t wordsPerFold = 128;
    uint32_t sum = 0;
    int32_t i = 0;
    while (count - i >= 8) {
        int32_t words = std::min(wordsPerFold, (count - i) / 8);
        uint64_t lanes = 0;
        for (int32_t w = 0; w < words; ++w) {
            uint64_t word;
            std::memcpy(&word, bytes + i + 8 * w, sizeof word);
            lanes += (word & evenBytes) + ((word >> 8) & evenBytes);
        }
        sum += static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) +
                                     ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
        i += 8 * words;
    }
    for (; i < count; ++i) sum += bytes[i];
    return static_cast<int32_t>(sum);
}

#if defined(__SSE2__)
// Sixteen bytes at a time: the sum of absolute differences against zero adds
// eight bytes into each 64-bit half of the accumulator in one instruction.
int32_t byteSum(const uint8_t* bytes, int32_t count) {
    __m128i zero = _mm_setzero_si128();
    __m128i acc = _mm_setzero_si128();
    int32_t i = 0;
    for (; count - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) +
                   static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    for (; i < count; ++i) sum += bytes[i];
    return static_cast<int32_t>(sum);
}
#else
int32_t byteSum(const uint8_t* bytes, int32_t count) { return byteSumPortable(bytes, count); }
#endif

void scanDirectory(std::string_view directory) {
    const char separator = platform::facts().pathSeparator;
    Text path = addTrailingSeparator(Text(directory), separator);
    if (directory.size() > Text::capacity || path.empty() || path.back() != separator ||
        path.size() + searchPatternLength > Text::capacity) {
        warnPathTooLong(Text(directory), Text());
        return;
    }
    enter(platform::openDirectory(path), path);
}
