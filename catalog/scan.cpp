// The scan of one directory tree: the walk, depth first, which lists the
// directories, and the steps between it and the catalogue of each file
// (catalog/catalogue_file.cpp). No directory is walked twice. A path that
// does not fit in 255 characters is skipped with a warning, never cut.
//
// The walk runs ahead of the catalogue: the main thread lists the
// directories and hands each file to the readers, which open, read, sum and
// close it; it then takes the steps of the walk in the order it met them and
// does for each what a single reader would do at that point (the keyboard
// poll, the directory line, the message, the entry). With one reader the
// walk is one step ahead only and every file is read where it is taken.
#include "catalog/scan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/catalogued_identity.h"
#include "catalog/further_names.h"
#include "catalog/identity_set.h"
#include "catalog/name_pattern.h"
#include "catalog/scan_step.h"
#include "console/console.h"
#include "console/progress.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"
#include "text/codepage.h"
#include "text/strings.h"

namespace {

constexpr std::size_t searchPatternLength = 3;  // the "*.*" behind a directory
// Steps the walk may be ahead; and directories open at once, ahead of the
// catalogue, within what the process may hold open (the walk itself holds
// one a level, as a single reader does).
constexpr uint32_t stepWindow = 1024;
constexpr int32_t mostOpenDirectories = 160;
int32_t openDirectoriesAhead = mostOpenDirectories;

LeftOutListener leftOutListener = nullptr;

IdentitySet walkedDirectories;

struct Level {
    platform::Directory* directory;
    Text path;  // with its separator
};

void warnNoStoredData(const Text& path) {
    tellLeftOut(path.view(), LeftOutReason::NoStoredData, true);
    warnOfPath("Warnung! Kein Dateisystem mit Daten, \x81" "bersprungen: ", path.view());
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

void tellLeftOut(std::string_view path, LeftOutReason reason, bool isDirectory) {
    if (leftOutListener != nullptr) leftOutListener(path, reason, isDirectory);
}

void warnOfPath(const char* warning, std::string_view path) {
    std::string line = warning;
    line += displayLongPath(path);
    writeLine(line);
}

void setLeftOutListener(LeftOutListener listener) { leftOutListener = listener; }

void warnPathTooLong(std::string_view directory, std::string_view name, bool isDirectory) {
    std::string path(directory);
    path += name;
    tellLeftOut(path, LeftOutReason::PathTooLong, isDirectory);
    warnOfPath("Warnung! Pfad zu lang, \x81" "bersprungen: ", path);
}

void warnDirectoryUnreadable(const Text& path) {
    tellLeftOut(path.view(), LeftOutReason::DirectoryUnreadable, true);
    warnOfPath("Warnung! Verzeichnis nicht lesbar, \x81" "bersprungen: ", path.view());
}

// The totals and sets of a run; a walk keeps nothing beyond its end.
void resetScan() {
    resetCataloguedIdentities();
    resetFurtherNames();
    walkedDirectories.clear();
    resetCatalogueTotals();
}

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
