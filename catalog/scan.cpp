// The scan of one directory tree. Each file costs one open, one read of at
// most prefixLength bytes, and one close; its metadata comes from the open
// file. No directory is walked twice and no file is catalogued twice (a file
// catalogued twice would be found identical to itself, and a batch file would
// then delete its only copy): a further name of a file catalogued already is
// kept beside its entry. A path that does not fit in 255 characters is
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
#include <string>
#include <vector>

#include "catalog/byte_sum.h"
#include "catalog/catalogued_identity.h"
#include "catalog/dos_forms.h"
#include "catalog/file_table.h"
#include "catalog/further_names.h"
#include "catalog/identity_set.h"
#include "catalog/name_pattern.h"
#include "console/console.h"
#include "console/progress.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"
#include "text/codepage.h"
#include "text/strings.h"

namespace {

int64_t bytesCatalogued = 0;
int64_t largestSize = 0;  // of the files catalogued
int32_t secondNames = 0;  // names the comparison found to be of a file catalogued already
// The device of the first file catalogued; whether another has come, or a
// file mounted over a name of its own: then two names of one file can be
// in the catalogue.
uint64_t firstVolume = 0;
bool anyFileCatalogued = false;
bool namesMayRepeat = false;

constexpr int32_t quotaErrorCode = 1816;  // Windows: not enough quota
constexpr std::size_t searchPatternLength = 3;  // the "*.*" behind a directory
// Steps the walk may be ahead; and directories open at once, ahead of the
// catalogue, within what the process may hold open (the walk itself holds
// one a level, as a single reader does).
constexpr uint32_t stepWindow = 1024;
constexpr int32_t mostOpenDirectories = 160;
int32_t openDirectoriesAhead = mostOpenDirectories;


LeftOutListener leftOutListener = nullptr;
bool ownFileKnown = false;
platform::FileIdentity ownFile;

void tellLeftOut(std::string_view path, LeftOutReason reason, bool isDirectory) {
    if (leftOutListener != nullptr) leftOutListener(path, reason, isDirectory);
}

IdentitySet walkedDirectories;
IdentitySet filesWithSeveralNames;
// The files that could not be opened and were reported, by the identity a
// look at the name showed: each is reported once, not once per name (seven
// snapshots of one unreadable file would take seven key presses).
IdentitySet unreadableFiles;

// LeftOut: a file or directory whose name /x: leaves out, neither opened nor
// walked.
enum class Step : uint8_t { File, Subdirectory, LeftOut, Finished };
enum class Seen : uint8_t { Nothing, Line, Unreadable, NoStoredData, TooLong, NotYetOpened };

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
    // Subdirectory: opened ahead (when keyWaits() stood at keyWaitsAtWalk),
    // the directory found and what went before its name in path.
    bool openedAhead = false;
    uint32_t keyWaitsAtWalk = 0;
    platform::Directory* child = nullptr;
    platform::FileIdentity identity;
    Text parentPath;  // a long form need not begin with it
};

struct Level {
    platform::Directory* directory;
    Text path;  // with its separator
};

// The path is converted whole; writeLine cuts the line at 255 characters.
void warn(const char* warning, std::string_view path) {
    std::string line = warning;
    line += displayLongPath(path);
    writeLine(line);
}

void warnNoStoredData(const Text& path) {
    tellLeftOut(path.view(), LeftOutReason::NoStoredData, true);
    warn("Warnung! Kein Dateisystem mit Daten, \x81" "bersprungen: ", path.view());
}

}  // namespace

void setLeftOutListener(LeftOutListener listener) { leftOutListener = listener; }

void passOverOwnFile(const platform::FileIdentity& identity) {
    ownFile = identity;
    ownFileKnown = true;
}

void warnPathTooLong(std::string_view directory, std::string_view name, bool isDirectory) {
    std::string path(directory);
    path += name;
    tellLeftOut(path, LeftOutReason::PathTooLong, isDirectory);
    warn("Warnung! Pfad zu lang, \x81" "bersprungen: ", path);
}

void warnDirectoryUnreadable(const Text& path) {
    tellLeftOut(path.view(), LeftOutReason::DirectoryUnreadable, true);
    warn("Warnung! Verzeichnis nicht lesbar, \x81" "bersprungen: ", path.view());
}

namespace {

void reportOpenFailure(const Text& path, int32_t errorCode) {
    tellLeftOut(path.view(), LeftOutReason::NotOpened, false);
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
    s.info.lookedAt = false;
    platform::FileHandle file = 0;
    s.opened = platform::openEntryForReading(s.directory, s.entry, s.path, file, s.info, s.openError);
    if (s.opened != platform::OpenResult::Opened) return;
    if (s.info.size != 0 && s.info.size >= runOptions().minimumSize) {
        int32_t count = 0;
        s.readError = platform::tryReadFile(file, buffers.a, runOptions().prefixLength, count);
        if (s.readError == 0) s.checksum = byteSum(buffers.a, count);
    }
    s.closeError = platform::tryCloseFile(file);
}

bool tooManyOpen(const ScanStep& s) {
    return s.opened == platform::OpenResult::Failed && platform::tooManyFilesOpen(s.openError);
}

// A main thread that finds too many files open waits for the readers to
// close theirs, about two seconds at most.
constexpr int32_t descriptorWaits = 2000;

// What the readers found for the file, read anew where the run has waited
// for a key since it was handed in (the file may have changed meanwhile), the
// reader could not reach its directory, or found too many files open.
void takeFileRead(ScanStep& s) {
    if (s.ticket != noReadTicket) {
        awaitRead(s.ticket, pollKeyboardWhileWaiting);
        finishRead(s.ticket);
        s.ticket = noReadTicket;
        if (s.keyWaitsAtHandIn == keyWaits() && s.opened != platform::OpenResult::Elsewhere && !tooManyOpen(s))
            return;
    }
    readHead(&s, mainThreadBuffers());
    for (int32_t wait = 0; tooManyOpen(s) && wait < descriptorWaits; ++wait) {
        pollKeyboardWhileWaiting();
        platform::sleepMilliseconds(1);
        readHead(&s, mainThreadBuffers());
    }
}

constexpr int32_t noOwner = -1;  // a file of several names that was not catalogued

// A further name of a catalogued file stays beside its entry (its file may
// be a duplicate, and only all its names deleted free its bytes); one of a
// file that was not catalogued (too large) is passed over like the file.
void keepFurtherName(const ScanStep& s) {
    const int32_t owner = *filesWithSeveralNames.find(s.info.identity);
    if (owner == noOwner) return;
    FileEntry name;
    name.path = s.path;
    setCataloguedIdentity(name, s.info.identity, s.info.writeTime);
    name.attributes = packDosAttributes(s.info.attributes);
    addFurtherName(owner, name);
}

// The failures in the order a single reader meets them: the open, then the
// read, then the close.
void catalogueFile(ScanStep& s) {
    if (s.tooLong) {
        warnPathTooLong(s.path.view(), s.entry.name.view(), false);
        return;
    }
    takeFileRead(s);
    switch (s.opened) {
        case platform::OpenResult::NotAFile:
        case platform::OpenResult::Gone:  // deleted since the listing: as if never listed
        case platform::OpenResult::Elsewhere: return;
        case platform::OpenResult::Failed:
            // Windows: the document being written may refuse a reader.
            if (s.info.lookedAt && ownFileKnown && s.info.identity == ownFile) return;
            if (!s.info.lookedAt || unreadableFiles.insert(s.info.identity)) reportOpenFailure(s.path, s.openError);
            return;
        case platform::OpenResult::Opened: break;
    }
    if (ownFileKnown && s.info.identity == ownFile) return;
    if (s.info.size < runOptions().minimumSize) {  // /m: leaves it out, every name of it
        if (s.closeError != 0) platform::failUnhandled(s.closeError, displayPath(s.path));
        tellLeftOut(s.path.view(), LeftOutReason::Size, false);
        return;
    }
    if (s.info.linkCount > 1 && !filesWithSeveralNames.insert(s.info.identity, noOwner)) {
        if (s.closeError != 0) platform::failUnhandled(s.closeError, displayPath(s.path));
        keepFurtherName(s);  // met before under another name
        return;
    }
    if (!PackedSize::fits(s.info.size)) {
        // The record holds 48 bits; a size cut to them would be another size.
        if (s.closeError != 0) platform::failUnhandled(s.closeError, displayPath(s.path));
        tellLeftOut(s.path.view(), LeftOutReason::TooLarge, false);
        warn("Warnung! Datei zu gro\xE1, \x81" "bersprungen: ", s.path.view());
        return;
    }
    FileEntry record;
    record.path = s.path;
    setCataloguedIdentity(record, s.info.identity, s.info.writeTime);
    record.dateTime = packDosTime(s.info.lastWrite);
    record.size.set(s.info.size);
    record.attributes = packDosAttributes(s.info.attributes);
    record.checksum = 0;
    record.marks = 0;
    if (s.info.size != 0) {
        bytesCatalogued = static_cast<int64_t>(static_cast<uint64_t>(bytesCatalogued) +
                                               static_cast<uint64_t>(s.info.size));
        largestSize = std::max(largestSize, s.info.size);
        if (s.readError != 0) platform::failUnhandled(s.readError, displayPath(s.path));
        record.checksum = s.checksum;
    }
    if (s.closeError != 0) platform::failUnhandled(s.closeError, displayPath(s.path));
    if (s.info.linkCount > 1) *filesWithSeveralNames.find(s.info.identity) = fileCount;
    appendEntry(record);
    const uint64_t volume = s.info.identity.volume;
    if (!anyFileCatalogued) firstVolume = volume;
    namesMayRepeat = namesMayRepeat || volume != firstVolume || s.info.mountPoint;
    anyFileCatalogued = true;
}

bool isDotOrDotDot(const Text& name) { return name.view() == "." || name.view() == ".."; }

bool fitsAsDirectory(const Text& path) {
    return pathLength(path) + 1 + searchPatternLength <= Text::capacity;
}

uint32_t window() { return readerThreadsRun() ? stepWindow : 1; }

// Besides the directories: the standard streams, the result files, a file
// and its look of every reader that shares the main thread's files, and a
// few to spare.
void limitOpenDirectories() {
    const int64_t reserved = 3 + platform::maxResultFiles + 8 + (readersOwnFiles() ? 0 : 3 * int64_t{readerCount()});
    const int64_t room = int64_t{platform::openFileLimit()} - reserved;
    openDirectoriesAhead = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(mostOpenDirectories, room)));
}

// A step walked ahead of a wait for a key, dropped: its read is let finish,
// the directories it ends are closed.
void letReadFinish(ScanStep& s) {
    if (s.ticket == noReadTicket) return;
    awaitRead(s.ticket, nullptr);
    finishRead(s.ticket);
    s.ticket = noReadTicket;
}

// The walk of one directory tree, the steps between it and the catalogue
// and the directories it holds open; a subdirectory that a wait for a key
// sends to be walked apart gets a walk of its own. Its steps are reserved
// for the walk and given back at its end: the sort that follows needs the
// room. However the walk ends, no reader is left with one of its steps.
class Walk {
public:
    explicit Walk(const Level& top) {
        levels.push_back(top);
        directoriesOpen = 1;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        for (uint32_t i = consumed; i < produced && !steps.empty(); ++i) letReadFinish(steps[i % steps.size()]);
    }

    // A directory is walked when it opens and was not walked before; it gets its
    // line when it is walked, and the warning when it cannot be opened (its plain
    // line would look as if it had been searched). path: the parent's path; on
    // return the step's path is the subdirectory's, with its separator.
    // The directory to walk is left in s.child.
    void enterSubdirectory(ScanStep& s, platform::Directory* parent) {
        Text subdirectory = s.path;
        s.parentPath = s.path;
        appendToPath(subdirectory, s.entry.name, true);
        platform::Directory* child = platform::openSubdirectory(parent, s.entry.name, subdirectory);
        s.path = addTrailingSeparator(subdirectory, platform::facts().pathSeparator);
        s.seen = Seen::Unreadable;
        s.child = nullptr;
        if (child == nullptr) return;
        s.seen = Seen::NoStoredData;
        if (platform::directoryKind(child) != platform::DirectoryKind::StoredData) {
            platform::closeDirectory(child);
            return;
        }
        s.seen = Seen::Line;
        s.identity = platform::directoryIdentity(child);
        if (!walkedDirectories.insert(s.identity)) {
            platform::closeDirectory(child);
            s.seen = Seen::Nothing;
            return;
        }
        s.child = child;
        directoriesOpen = directoriesOpen + 1;
    }

    void walkChild(ScanStep& s) {
        if (s.seen == Seen::Line) levels.push_back(Level{s.child, s.path});
    }


    // With every step taken the walk goes on even at its limit of open
    // directories: the levels of the walk are open, as with a single reader.
    bool canWalkOn() {
        return !levels.empty() && produced - consumed < steps.size() &&
               (directoriesOpen < openDirectoriesAhead || produced == consumed);
    }


    // One step of the listing of the directory on top.
    void walkOn() {
        const Level top = levels.back();
        ScanStep& s = steps[produced % steps.size()];
        produced = produced + 1;
        s.directory = top.directory;
        s.tooLong = false;
        s.openedAhead = false;
        s.ticket = noReadTicket;
        if (!platform::nextEntry(top.directory, s.entry)) {
            s.step = Step::Finished;
            levels.pop_back();
            return;
        }
        s.path = top.path;
        if (!isDotOrDotDot(s.entry.name) && leftOutNames.matchAny(s.entry.name.view())) {
            s.step = Step::LeftOut;
            return;
        }
        if (!s.entry.isDirectory) {
            s.step = Step::File;
            s.tooLong = !appendToPath(s.path, s.entry.name, false);
            if (s.tooLong) s.path = top.path;
            return;
        }
        s.step = Step::Subdirectory;
        s.seen = Seen::Nothing;
        if (isDotOrDotDot(s.entry.name)) return;
        Text subdirectory = top.path;
        if (!appendToPath(subdirectory, s.entry.name, true) || !fitsAsDirectory(subdirectory)) {
            s.seen = Seen::TooLong;
            return;
        }
        // A single reader opens it where the step is taken, after the poll.
        s.seen = Seen::NotYetOpened;
        if (!readerThreadsRun()) return;
        s.openedAhead = true;
        s.keyWaitsAtWalk = keyWaits();
        enterSubdirectory(s, top.directory);
        walkChild(s);
    }

    void handFilesToReaders() {
        while (stepsHandedIn < produced && readHasRoom()) {
            ScanStep& s = steps[stepsHandedIn % steps.size()];
            stepsHandedIn = stepsHandedIn + 1;
            if (s.step != Step::File || s.tooLong) continue;
            s.keyWaitsAtHandIn = keyWaits();
            s.ticket = submitRead(readHead, &s, false);
        }
    }

    void closeStepDirectory(ScanStep& s) {
        platform::closeDirectory(s.directory);
        directoriesOpen = directoriesOpen - 1;
    }


    void discardStep(ScanStep& s) {
        letReadFinish(s);
        if (s.step == Step::Finished) closeStepDirectory(s);
    }

    // The subdirectory of s was entered ahead, and the run has waited for a key
    // since: what was walked of it is dropped (the steps from s on up to its
    // end, the directories of it still being listed), and so are the
    // directories it holds from the set of those walked.
    void dropWalkedAhead(const ScanStep& s) {
        auto inLevels = std::find_if(levels.begin(), levels.end(),
                                     [&](const Level& l) { return l.directory == s.child; });
        discardUntil = produced;
        for (uint32_t i = consumed; i < produced; ++i) {
            const ScanStep& later = steps[i % steps.size()];
            if (later.step == Step::Subdirectory && later.openedAhead && later.seen == Seen::Line)
                walkedDirectories.erase(later.identity);
            if (inLevels == levels.end() && later.step == Step::Finished && later.directory == s.child) {
                discardUntil = i + 1;
                break;
            }
        }
        // No step dropped is handed to the readers any more; where directories
        // are closed here, the reads in them end first.
        if (stepsHandedIn < discardUntil) stepsHandedIn = discardUntil;
        if (inLevels != levels.end())
            for (uint32_t i = consumed; i < produced; ++i) letReadFinish(steps[i % steps.size()]);
        for (auto level = levels.end(); level != inLevels;) {
            --level;
            platform::closeDirectory(level->directory);
            directoriesOpen = directoriesOpen - 1;
        }
        levels.erase(inLevels, levels.end());
        walkedDirectories.erase(s.identity);
    }

    // Walks the subdirectory of s to its end before the steps walked ahead
    // behind it: a walk of its own, this one set aside meanwhile (its steps
    // stay where they are, for the reads in flight). The subdirectory, counted
    // here when it was entered, is closed at the end of that walk.
    void walkApart(ScanStep& s) {
        Walk(Level{s.child, s.path}).walkAll();
        directoriesOpen = directoriesOpen - 1;
    }

    void takeSubdirectory(ScanStep& s) {
        pollKeyboard();
        // What was found ahead of a wait is looked at anew after it, as a
        // single reader opens the directory only now.
        const bool anew = s.openedAhead && s.keyWaitsAtWalk != keyWaits();
        if (anew) {
            if (s.seen == Seen::Line) dropWalkedAhead(s);
            s.path = s.parentPath;
            s.seen = Seen::NotYetOpened;
        }
        if (s.seen == Seen::NotYetOpened) {
            enterSubdirectory(s, s.directory);
            if (!anew) walkChild(s);
        }
        if (s.seen == Seen::TooLong) warnPathTooLong(s.path.view(), s.entry.name.view(), true);
        if (s.seen == Seen::Unreadable) warnDirectoryUnreadable(s.path);
        if (s.seen == Seen::NoStoredData) warnNoStoredData(s.path);
        if (s.seen == Seen::Line) {
            addWalkedDirectory(s.path, s.identity);
            writeLine(displayPath(s.path).view());
        }
        if (anew && s.seen == Seen::Line) walkApart(s);
    }

    void takeLeftOut(const ScanStep& s) {
        pollKeyboard();
        std::string path(s.path.view());
        path += s.entry.name.view();
        tellLeftOut(path, LeftOutReason::Name, s.entry.isDirectory);
    }

    void takeStep() {
        ScanStep& s = steps[consumed % steps.size()];
        consumed = consumed + 1;
        if (stepsHandedIn < consumed) stepsHandedIn = consumed;
        if (consumed <= discardUntil) return discardStep(s);
        showScanProgress(filesCounted(), s.step == Step::Subdirectory, s.path);
        switch (s.step) {
            case Step::File:
                pollKeyboard();
                catalogueFile(s);
                break;
            case Step::Subdirectory: takeSubdirectory(s); break;
            case Step::LeftOut: takeLeftOut(s); break;
            case Step::Finished: closeStepDirectory(s); break;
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

private:
    const NamePatterns leftOutNames{runOptions().leftOutNames, !platform::facts().namesAreUtf8};
    std::vector<ScanStep> steps;
    uint32_t produced = 0;      // steps the walk has made
    uint32_t stepsHandedIn = 0;      // steps looked at for the readers
    uint32_t consumed = 0;      // steps taken
    std::vector<Level> levels;  // the directories being listed, the top last
    int32_t directoriesOpen = 0;
    uint32_t discardUntil = 0;  // the steps before it were walked ahead of a wait: dropped
};

}  // namespace

const int64_t& totalBytes = bytesCatalogued;

// The totals and sets of a run; a walk keeps nothing beyond its end.
void resetScan() {
    resetCataloguedIdentities();
    resetFurtherNames();
    walkedDirectories.clear();
    filesWithSeveralNames.clear();
    unreadableFiles.clear();
    bytesCatalogued = 0;
    largestSize = 0;
    secondNames = 0;
    anyFileCatalogued = false;
    namesMayRepeat = false;
    ownFileKnown = false;
}

bool namesOfOneFileMayRepeat() { return namesMayRepeat; }

int64_t largestCataloguedSize() { return largestSize; }

void forgetSecondName(int64_t size) {
    secondNames = secondNames + 1;
    bytesCatalogued = static_cast<int64_t>(static_cast<uint64_t>(bytesCatalogued) - static_cast<uint64_t>(size));
}

int32_t filesCounted() { return fileCount - secondNames; }


void scanDirectory(std::string_view directory) {
    // Each read opens, reads and closes its file in one task.
    useReaders(ReaderFiles::OwnEach);
    limitOpenDirectories();
    const char separator = platform::facts().pathSeparator;
    Text path;
    if (!directoryPath(directory, separator, path) || pathLength(path) + searchPatternLength > Text::capacity) {
        warnPathTooLong(directory, "", true);
        return;
    }
    platform::Directory* top = platform::openDirectory(path);
    if (top == nullptr) {
        warnDirectoryUnreadable(path);
        return;
    }
    if (platform::directoryKind(top) != platform::DirectoryKind::StoredData) {
        platform::closeDirectory(top);
        warnNoStoredData(path);
        return;
    }
    const platform::FileIdentity identity = platform::directoryIdentity(top);
    if (!walkedDirectories.insert(identity)) {
        platform::closeDirectory(top);
        return;
    }
    std::string physical;
    if (!platform::physicalDirectoryPath(path, top, physical)) physical.clear();
    addWalkedArgument(path, physical);
    addWalkedDirectory(path, identity);
    writeLine(displayPath(path).view());
    Walk(Level{top, path}).walkAll();
}
