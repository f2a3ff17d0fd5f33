// One step of the walk of a tree, as the walk (catalog/scan.cpp) makes it
// and the catalogue of one file (catalog/catalogue_file.cpp) takes it, and
// what the two share: the left-out listener and the warnings, the reader's
// part of a file. For catalog/ only.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/scan.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"
#include "text/text.h"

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

// Tells the listener the driver wired, if any.
void tellLeftOut(std::string_view path, LeftOutReason reason, bool isDirectory);
// The warning and the path behind it, converted whole; writeLine cuts the
// line at 255 characters.
void warnOfPath(const char* warning, std::string_view path);

// The reader's part of a file step (a ReadTask): open, metadata, head, sum,
// close. It decides nothing and ends nothing; failures are kept for
// catalogueFile.
void readHead(void* job, ReaderBuffers& buffers);
// The catalogue's part of a file step, where the walk takes it: the read
// taken from the readers (or done anew), then the entry, a further name, or
// the warning.
void catalogueFile(ScanStep& s);
// The totals and sets of the files catalogued, for resetScan.
void resetCatalogueTotals();
