// The scan of one directory tree. Each file costs one open, one read of at
// most prefixLength bytes, and one close; its metadata comes from the open
// file. No directory is walked twice and no file is catalogued twice (a file
// catalogued twice would be found identical to itself, and a batch file would
// then delete its only copy). A path that does not fit in 255 characters is
// skipped with a warning, never cut.
//
// The walk runs ahead of the catalogue: the main thread lists the
// directories and hands each file to the readers, which open, read, sum and
// close it; it then takes the steps of the walk in the order it met them and
// does for each what a single reader would do at that point (the keyboard
// poll, the directory line, the message, the entry). With one reader the
// walk is one step ahead only and every file is read where it is taken.
#include "catalog/scan.h"

#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalog/dos_forms.h"
#include "catalog/file_table.h"
#include "catalog/identity_set.h"
#include "console/console.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"
#include "text/codepage.h"
#include "text/strings.h"

namespace {

int64_t bytesCatalogued = 0;

constexpr int32_t quotaErrorCode = 1816;  // Windows: not enough quota
constexpr std::size_t searchPatternLength = 3;  // the "*.*" behind a directory
// Steps the walk may be ahead; and directories open at once, which must be
// more than the deepest walk (255 characters make at most 127 levels).
constexpr uint32_t stepWindow = 1024;
constexpr int32_t maxOpenDirectories = 160;


IdentitySet walkedDirectories;
IdentitySet filesWithSeveralNames;

enum class Step : uint8_t { File, Subdirectory, Finished };
enum class Seen : uint8_t { Nothing, Line, Unreadable, TooLong, NotYetOpened };

// One step of the walk: an entry of a directory, or the end of one.
struct ScanStep {
    Step step = Step::Finished;
    Seen seen = Seen::Nothing;         // Subdirectory: what its entry shows
    bool tooLong = false;              // File: its path would not fit
    platform::Directory* directory = nullptr;  // where the entry is listed; Finished: to close
    platform::DirectoryEntry entry;
    Text path;  // File: its path (too long: its directory's); Subdirectory: see enterSubdirectory
    // What the read of a file found.
    platform::OpenResult opened = platform::OpenResult::Failed;
    platform::FileInfo info;
    int32_t openError = 0;
    int32_t readError = 0;
    int32_t closeError = 0;
    int32_t checksum = 0;
    ReadTicket ticket = noReadTicket;
    uint32_t keyWaitsAtHandIn = 0;
};

struct Level {
    platform::Directory* directory;
    Text path;  // with its separator
};

// The steps between the walk and the catalogue, reserved for the walk of one
// argument and given back at its end: the sort that follows needs the room.
std::vector<ScanStep> steps;
uint32_t produced = 0;   // steps the walk has made
uint32_t handedIn = 0;   // steps looked at for the readers
uint32_t consumed = 0;   // steps taken
std::vector<Level> levels;  // the directories being listed, the top last
int32_t directoriesOpen = 0;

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

// The reader's part of a file: open, metadata, head, sum, close. It decides
// nothing and ends nothing; failures are kept for catalogueFile.
void readHead(void* job, ReaderBuffers& buffers) {
    ScanStep& s = *static_cast<ScanStep*>(job);
    s.openError = s.readError = s.closeError = 0;
    s.checksum = 0;
    platform::FileHandle file = 0;
    s.opened = platform::openEntryForReading(s.directory, s.entry, s.path, file, s.info, s.openError);
    if (s.opened != platform::OpenResult::Opened) return;
    if (s.info.size != 0) {
        int32_t count = 0;
        s.readError = platform::tryReadFile(file, buffers.a, runOptions().prefixLength, count);
        if (s.readError == 0) s.checksum = byteSum(buffers.a, count);
    }
    s.closeError = platform::tryCloseFile(file);
}

// What the readers found for the file, read anew where the run has waited
// for a key since it was handed in (the file may have changed meanwhile).
void takeRead(ScanStep& s) {
    if (s.ticket != noReadTicket) {
        awaitRead(s.ticket, pollKeyboard);
        finishRead(s.ticket);
        s.ticket = noReadTicket;
        if (s.keyWaitsAtHandIn == keyWaits()) return;
    }
    readHead(&s, mainThreadBuffers());
}

// The failures in the order a single reader meets them: the open, then the
// read, then the close.
void catalogueFile(ScanStep& s) {
    if (s.tooLong) {
        warnPathTooLong(s.path, s.entry.name);
        return;
    }
    takeRead(s);
    switch (s.opened) {
        case platform::OpenResult::NotAFile: return;
        case platform::OpenResult::Failed: reportOpenFailure(s.path, s.openError); return;
        case platform::OpenResult::Opened: break;
    }
    if (s.info.linkCount > 1 && !filesWithSeveralNames.insert(s.info.identity)) {
        if (s.closeError != 0) platform::failUnhandled(s.closeError);
        return;  // met before under another name
    }
    if (!PackedSize::fits(s.info.size)) {
        // The record holds 48 bits; a size cut to them would be another size.
        if (s.closeError != 0) platform::failUnhandled(s.closeError);
        warn("Warnung! Datei zu gro\xE1, \x81" "bersprungen: ", s.path);
        return;
    }
    FileEntry record;
    record.path = s.path;
    record.dateTime = packDosTime(s.info.lastWrite);
    record.size.set(s.info.size);
    record.attributes = packDosAttributes(s.info.attributes);
    record.checksum = 0;
    record.marks = 0;
    if (s.info.size != 0) {
        bytesCatalogued = static_cast<int64_t>(static_cast<uint64_t>(bytesCatalogued) +
                                               static_cast<uint64_t>(s.info.size));
        if (s.readError != 0) platform::failUnhandled(s.readError);
        record.checksum = s.checksum;
    }
    if (s.closeError != 0) platform::failUnhandled(s.closeError);
    appendEntry(record);
}

bool isDotOrDotDot(const Text& name) { return name.view() == "." || name.view() == ".."; }

bool fitsAsDirectory(const Text& path) {
    return path.size() + 1 + searchPatternLength <= Text::capacity;
}

// A directory is walked when it opens and was not walked before; it gets its
// line when it is walked, and the warning when it cannot be opened (its plain
// line would look as if it had been searched). path: the parent's path; on
// return the step's path is the subdirectory's, with its separator.
void enterSubdirectory(ScanStep& s, platform::Directory* parent) {
    Text subdirectory = s.path;
    subdirectory.append(s.entry.name);
    platform::Directory* child = platform::openSubdirectory(parent, s.entry.name, subdirectory);
    s.path = addTrailingSeparator(subdirectory, platform::facts().pathSeparator);
    s.seen = Seen::Unreadable;
    if (child == nullptr) return;
    s.seen = Seen::Line;
    if (!walkedDirectories.insert(platform::directoryIdentity(child))) {
        platform::closeDirectory(child);
        s.seen = Seen::Nothing;
        return;
    }
    levels.push_back(Level{child, s.path});
    directoriesOpen = directoriesOpen + 1;
}

uint32_t window() { return readAhead() ? stepWindow : 1; }

bool canWalkOn() {
    return !levels.empty() && produced - consumed < steps.size() &&
           directoriesOpen < maxOpenDirectories;
}

// One step of the listing of the directory on top.
void walkOn() {
    const Level top = levels.back();
    ScanStep& s = steps[produced % steps.size()];
    produced = produced + 1;
    s.directory = top.directory;
    s.tooLong = false;
    s.ticket = noReadTicket;
    if (!platform::nextEntry(top.directory, s.entry)) {
        s.step = Step::Finished;
        levels.pop_back();
        return;
    }
    s.path = top.path;
    if (!s.entry.isDirectory) {
        s.step = Step::File;
        s.tooLong = !s.path.append(s.entry.name);
        if (s.tooLong) s.path = top.path;
        return;
    }
    s.step = Step::Subdirectory;
    s.seen = Seen::Nothing;
    if (isDotOrDotDot(s.entry.name)) return;
    Text subdirectory = top.path;
    if (!subdirectory.append(s.entry.name) || !fitsAsDirectory(subdirectory)) {
        s.seen = Seen::TooLong;
        return;
    }
    // A single reader opens it where the step is taken, after the poll.
    if (readAhead()) enterSubdirectory(s, top.directory);
    else s.seen = Seen::NotYetOpened;
}

void handFilesToReaders() {
    while (handedIn < produced && readHasRoom()) {
        ScanStep& s = steps[handedIn % steps.size()];
        handedIn = handedIn + 1;
        if (s.step != Step::File || s.tooLong) continue;
        s.keyWaitsAtHandIn = keyWaits();
        s.ticket = submitRead(readHead, &s, false);
    }
}

void takeStep() {
    ScanStep& s = steps[consumed % steps.size()];
    consumed = consumed + 1;
    if (handedIn < consumed) handedIn = consumed;
    switch (s.step) {
        case Step::File:
            pollKeyboard();
            catalogueFile(s);
            break;
        case Step::Subdirectory:
            pollKeyboard();
            if (s.seen == Seen::NotYetOpened) enterSubdirectory(s, s.directory);
            if (s.seen == Seen::TooLong) warnPathTooLong(s.path, s.entry.name);
            if (s.seen == Seen::Unreadable) warnDirectoryUnreadable(s.path);
            if (s.seen == Seen::Line) writeLine(displayPath(s.path).view());
            break;
        case Step::Finished:
            platform::closeDirectory(s.directory);
            directoriesOpen = directoriesOpen - 1;
            break;
    }
}

// Walks the directory on top of levels to its end.
void walkAll() {
    steps.resize(window());
    for (;;) {
        while (canWalkOn()) {
            walkOn();
            handFilesToReaders();
        }
        handFilesToReaders();
        if (consumed == produced) break;
        takeStep();
    }
    std::vector<ScanStep>().swap(steps);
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
    platform::Directory* top = platform::openDirectory(path);
    if (top == nullptr) {
        warnDirectoryUnreadable(path);
        return;
    }
    if (!walkedDirectories.insert(platform::directoryIdentity(top))) {
        platform::closeDirectory(top);
        return;
    }
    writeLine(displayPath(path).view());
    levels.push_back(Level{top, path});
    directoriesOpen = directoriesOpen + 1;
    walkAll();
}
