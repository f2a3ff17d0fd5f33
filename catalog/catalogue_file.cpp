// The catalogue of one file the walk of a tree met (catalog/scan.cpp): its
// read, done by a reader or anew on the main thread, and what follows from
// it: an entry, a further name kept beside its file's entry, a file left
// out, or the message. Each file costs one open, one read of at most
// prefixLength bytes, and one close; its metadata comes from the open file.
// No file is catalogued twice (it would be found identical to itself, and a
// batch file would then delete its only copy). Here also live the totals of
// the catalogue and the sets of files met with several names and of
// unreadable files reported.
#include <algorithm>

#include "catalog/byte_sum.h"
#include "catalog/catalogued_identity.h"
#include "catalog/dos_forms.h"
#include "catalog/file_table.h"
#include "catalog/further_names.h"
#include "catalog/identity_set.h"
#include "catalog/scan.h"
#include "catalog/scan_step.h"
#include "console/console.h"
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

bool ownFileKnown = false;
platform::FileIdentity ownFile;

IdentitySet filesWithSeveralNames;
// The files that could not be opened and were reported, by the identity a
// look at the name showed: each is reported once, not once per name (seven
// snapshots of one unreadable file would take seven key presses).
IdentitySet unreadableFiles;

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

}  // namespace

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
            if (s.info.lookedAt && s.info.size < runOptions().minimumSize) {  // /m: left out unread
                tellLeftOut(s.path.view(), LeftOutReason::Size, false);
                return;
            }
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
        warnOfPath("Warnung! Datei zu gro\xE1, \x81" "bersprungen: ", s.path.view());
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

const int64_t& totalBytes = bytesCatalogued;

void resetCatalogueTotals() {
    filesWithSeveralNames.clear();
    unreadableFiles.clear();
    bytesCatalogued = 0;
    largestSize = 0;
    secondNames = 0;
    anyFileCatalogued = false;
    namesMayRepeat = false;
    ownFileKnown = false;
}

void passOverOwnFile(const platform::FileIdentity& identity) {
    ownFile = identity;
    ownFileKnown = true;
}

bool namesOfOneFileMayRepeat() { return namesMayRepeat; }

int64_t largestCataloguedSize() { return largestSize; }

void forgetSecondName(int64_t size) {
    secondNames = secondNames + 1;
    bytesCatalogued = static_cast<int64_t>(static_cast<uint64_t>(bytesCatalogued) - static_cast<uint64_t>(size));
}

int32_t filesCounted() { return fileCount - secondNames; }
