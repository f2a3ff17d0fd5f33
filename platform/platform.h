// The platform contract: everything ZWIL needs from the operating system.
//
// The core (app/, output/, compare/, catalog/, reader/, console/, text/)
// reaches the operating system only through this header. platform/linux/
// implements it for Linux, platform/win32/ for the 32-bit Windows console;
// CMake links exactly one of them. No operating-system type appears here, so
// a test can link a fake.
//
// Error convention: where ZWIL has no message of its own for a failure (a
// console write, a write, close or delete of a result file), the function
// here ends the process itself through failUnhandled. Functions that return
// an error code are the ones whose failure the caller reports or ignores, or,
// for the reads of the scan and the comparison, reports through failUnhandled
// on the main thread in the order a single reader meets it.
//
// Sections, in this order: process (start, arguments, environment, ends,
// errors, clock), console (output, progress line, keys, tones), facts,
// paths, directory scan, files (the scan's opens and the comparison's
// reads), shared blocks, reader threads, result files, plans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace platform {

// ---- process -------------------------------------------------------------

// Called once at start, before anything is written: console set-up, the
// terminal mode for key reading, the handlers that clean up on signals.
void startUp();

// The program's arguments, from the first after its name, each whole, in
// the form of the catalogue's names (facts().namesAreUtf8): Linux hands them
// on as main got them; Windows reads them as UTF-16, so that a directory the
// ANSI code page cannot spell can be named.
std::vector<std::string> programArguments(int argc, char** argv);

// The value of an environment variable, its name compared without regard to
// letter case; empty when there is none.
std::string environmentVariable(std::string_view name);

// Ends the process with the exit code. Restores the console first.
[[noreturn]] void exitProcess(uint8_t code);

// The unhandled-error convention: writes the one-line report
// "Laufzeitfehler N: " with the cause in German and, where one is given, the
// file in parentheses ("Laufzeitfehler 28: Kein Platz auf dem Datenträger
// (DEL_DUP.BAT)"), and ends the process with exit code N (never 0; 203 is
// used for exhausted memory). file is CP850, as the console shows it. Result
// files still open are left on disk as far as they were written.
[[noreturn]] void failUnhandled(int32_t errorNumber, const Text& file = Text());

// The German cause of an error number of this platform (errno on Linux,
// GetLastError on Windows; 203 exhausted memory), in CP850; empty where none
// is known.
const char* errorCause(int32_t errorNumber);

// Time: waits, and the clock that measures them.
void sleepMilliseconds(uint32_t milliseconds);
// Milliseconds of a clock that only goes forward, from any thread; it wraps
// round, so only the difference of two readings means anything.
uint32_t steadyMilliseconds();

// ---- console ---------------------------------------------------------------

// Writes the CP850 bytes at the cursor. On a UTF-8 terminal each byte is
// shown as its character; to a file or pipe the bytes go as they are. The
// output may be buffered, but it is written before every wait for a key and
// every sleep, at every end of the process, and otherwise within 50 ms. A
// failed write ends the process through failUnhandled.
void consoleWrite(std::string_view cp850);
void consoleClearToEndOfLine();  // nothing at all where the output is no terminal
void consoleBrightText();
void consoleNormalText();

// The progress line, on a terminal (or the Windows console) only, and there
// only while ZWIL has it in its foreground: never in a file or a pipe.
// consoleProgressDue tells whether it is time to draw it anew (a few times a
// second; cheap enough for every step of a long loop). consoleProgress
// draws it on the cursor's line, cut to the screen's width, and leaves the
// cursor at the start of that line; the next consoleWrite (and every end of
// the process) erases it first, so the lines written stay as they are.
bool consoleProgressDue();
void consoleProgress(std::string_view cp850);
// Bytes this process has read so far, all threads together (0 where the
// system does not tell): how far a long comparison has got.
uint64_t bytesReadSoFar();

// Keys. keyWaiting never blocks. readKey returns the character code of the
// next key press (0..255), keyOther for a key without a character (arrows,
// function keys; consumed whole), and keyEnded once no key can come any more
// (standard input is a pipe or file that has ended); it blocks only while a
// key can still come.
constexpr int32_t keyOther = 256;
constexpr int32_t keyEnded = -1;
// keyWaiting may answer from what it saw a moment ago (it is called once per
// step of the long loops); discardWaitingKeys looks at the input itself and
// drops every key that is waiting.
bool keyWaiting();
void discardWaitingKeys();
int32_t readKey();
bool keyInputEnded();

// Tones. osBeep is the operating system's tone ("OS" is "Windows_NT");
// speakerTone the PC-speaker path of every other case. Both return only when
// the duration has passed (on Linux, where there is no speaker, only when
// standard output is a terminal: nobody hears a tone in a file).
void osBeep(uint16_t frequency, uint16_t milliseconds);
void speakerTone(uint16_t frequency, uint16_t milliseconds);

// ---- facts -----------------------------------------------------------------

// What the core's rules depend on, fixed for each platform: the core asks for
// these facts, never for the platform's name.
struct Facts {
    char pathSeparator;  // between the names of a path
    // expandPath by the Windows rules (drive letters, "\\server\share", "/"
    // read as "\"); otherwise by the Linux rules.
    bool windowsPathRules;
    // Names are UTF-8 bytes (Linux); otherwise the Windows form:
    // Windows-1252, each character it lacks marked (text/windows_names.h).
    bool namesAreUtf8;
    // Absolute paths begin with "/", so an argument that merely begins with
    // "/l" (such as /lib) is a directory; only "/l" and "/l:..." are options.
    bool slashLMayBeDirectory;
    // Flags begin with "-": "-h", "--help", "--version", and any other is
    // refused. Otherwise "/?" asks for help and "-x" is a directory.
    bool dashFlags;
    // A POSIX shell starts the plans (DEL_DUP.SH, DEL_ALL.SH, LINK_DUP.SH,
    // CLONE_DUP.SH), which `zwil --apply` carries out; they are written
    // beside the other result files.
    bool shellScripts;
};
const Facts& facts();

// ---- paths -----------------------------------------------------------------

// The current directory, whole (it may pass 255 characters), without a
// trailing separator unless it is a root; false when it cannot be known (it
// was deleted, or cannot be read).
bool currentDirectory(std::string& path);
// Windows only: the current directory of drive letter (upper case); empty
// when the drive does not exist or is not ready.
std::string currentDirectoryOfDrive(char driveLetter);

// ---- directory scan --------------------------------------------------------

// What identifies a file or directory on its volume: (device, inode) on
// Linux, (volume serial number, file index) on Windows.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.volume == b.volume && a.index == b.index;
    }
};

struct DirectoryEntry {
    // In the form facts().namesAreUtf8 tells. In the Windows form a name
    // longer than 255 bytes is a long form (text/long_forms.h); a UTF-8 name
    // is never longer.
    Text name;
    bool isDirectory = false;
    // What the enumeration listed besides the name (the attributes, on
    // Windows), so that the entry can be opened after the enumeration has
    // moved on.
    uint32_t listedAttributes = 0;
};

// A moment in local time, broken down; known is false when the system could
// not convert it. The core packs it into the MS-DOS form.
struct LocalTime {
    int32_t year = 0;    // such as 2004
    int32_t month = 0;   // 1 to 12
    int32_t day = 0;     // 1 to 31
    int32_t hour = 0;    // 0 to 23
    int32_t minute = 0;  // 0 to 59
    int32_t second = 0;  // 0 to 59 (60 for a leap second)
    bool known = false;
};

// The attributes a report line shows; the core turns them into MS-DOS bits.
struct FileAttributes {
    bool readOnly = false;
    bool hidden = false;
    bool system = false;
    bool archive = false;
};

// What the scan stores of a file, read from the opened file itself.
struct FileInfo {
    int64_t size = 0;        // the whole size in bytes
    LocalTime lastWrite;     // the last write, in local time
    // The last write to the finest unit the system keeps, signed: nanoseconds
    // since 1970 on Linux (earlier times negative), 100-nanosecond units
    // since 1601 on Windows. Only compared, never shown.
    int64_t writeTime = 0;
    FileAttributes attributes;
    FileIdentity identity;
    uint32_t linkCount = 1;  // names the file has; above 1 it may be met again
    // The name is a mount point of its own: a file mounted over another
    // name, which shows that file's identity with one link.
    bool mountPoint = false;
    // An open that Failed: a look at the name itself (which needs no read
    // right, and follows no link) found a regular file, whose identity and
    // linkCount are then set; nothing else is.
    bool lookedAt = false;
};

// A full write time (FileInfo::writeTime) as nanoseconds since 1970 (UTC),
// held to the range of the type.
int64_t unixNanoseconds(int64_t writeTime);

struct Directory;  // an open enumeration; defined by each implementation

// Whether a directory named by the user exists at path (a link to one is
// followed); it need not be readable.
bool isDirectory(const Text& path);
// Opens a directory named by the user (a link to a directory is followed).
// nullptr when it does not exist, is no directory or cannot be read.
Directory* openDirectory(const Text& path);
// Opens a subdirectory met during the enumeration of parent; a link is never
// followed. fullPath is parent's path followed by name.
Directory* openSubdirectory(Directory* parent, const Text& name, const Text& fullPath);
FileIdentity directoryIdentity(Directory* directory);
// What the file system of an open directory holds: stored files (ext4, xfs,
// btrfs, tmpfs, overlay, nfs, vfat, ...), or files the kernel makes up as
// they are read (proc, sysfs, devtmpfs, cgroup, ...), whose sizes and
// contents are no data of the disk's. The scan does not walk the latter.
enum class DirectoryKind : uint8_t { StoredData, NotStoredData };
DirectoryKind directoryKind(Directory* directory);
// The physical path of a directory that openDirectory opened by path, every
// symbolic link resolved, as "cd -P" and "pwd -P" give it (Windows: the
// final path of its handle, junctions, links and short names resolved, in
// the drive letter form, "C:\Daten"); false where it cannot be known or no
// longer leads to that directory.
bool physicalDirectoryPath(const Text& path, Directory* directory, std::string& physical);
// The next entry: its name and whether it is a directory. "." and ".." are
// delivered as directories. Symbolic links, FIFOs, sockets and devices are
// never delivered. false at the end (an error during enumeration ends it too).
bool nextEntry(Directory* directory, DirectoryEntry& entry);
void closeDirectory(Directory* directory);

// ---- files -----------------------------------------------------------------

using FileHandle = intptr_t;

// Elsewhere: this thread cannot reach the directory (a reader thread with
// files of its own that could not open it anew), or a reader found too many
// files open; the main thread opens the entry instead. Gone: the name no
// longer exists (it was deleted or moved since the listing).
enum class OpenResult { Opened, Failed, NotAFile, Elsewhere, Gone };

// Opens a file entry of the enumeration for reading (others may read it
// meanwhile, not write it) and fills info from the open file. The entry is
// one that nextEntry delivered for directory, which stays open meanwhile;
// the enumeration may have moved on (a reader thread opens it). Failed sets
// errorCode (errno, or GetLastError, where 1816 means lack of quota) and,
// where a look at the name finds a regular file, info.lookedAt (with its
// identity, its number of names and its size);
// NotAFile means the entry turned out not to be a regular file.
OpenResult openEntryForReading(Directory* directory, const DirectoryEntry& entry,
                               const Text& fullPath, FileHandle& file, FileInfo& info,
                               int32_t& errorCode);

// A time stamp of a file to the finest unit the system keeps: seconds and
// nanoseconds on Linux, 100-nanosecond units (whole) on Windows.
struct FileStamp {
    int64_t whole = 0;
    int64_t fraction = 0;
    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.whole == b.whole && a.fraction == b.fraction;
    }
};

// What an open file is now: its identity, its size, the time of its last
// write and of its last change (Linux: the inode change time, which no
// program can set; Windows: the change time where the system tells it, else
// the creation time).
struct OpenFileFacts {
    FileIdentity identity;
    int64_t size = 0;
    FileStamp modified;
    FileStamp changed;
    // The file lies on a file system that may show a file of another under
    // an identity of its own: an overlay (its lower directory's files), FUSE
    // or a network file system (a directory of this machine mounted again).
    bool onOverlay = false;
};

// The files of the comparison. Each operation returns 0 or the error code of
// its failure and never ends the process: a reader thread calls them too, and
// the main thread decides, where a single reader would have met it.
//
// Opens the very file the scan catalogued, for reading (sharing for
// reading): path is followed without a symbolic link in any of its parts
// (Linux: the physical path of the file's directory, as the scan found it,
// and its name), and what it leads to must be a regular file with the
// identity given; facts are then those of the open file. Returns 0, the
// error code of a failed open, or notTheCataloguedFile where something
// else stands at the name (a link, a directory, a FIFO, a device, another
// file): that is never opened for reading, so no open can hang or wake a
// device.
constexpr int32_t notTheCataloguedFile = -1;
int32_t tryOpenCatalogued(std::string_view path, const FileIdentity& identity, FileHandle& file,
                          OpenFileFacts& facts);
// A look at a catalogued file without opening it for reading (the last look
// before its group is written): 0 with its size where path leads to a
// regular file of the identity given, notTheCataloguedFile where something
// else stands there, else the error code of the look. The look may pass a
// link among the directories: it reads nothing and compares the identity.
int32_t tryLookAtCatalogued(std::string_view path, const FileIdentity& identity, int64_t& size);
// Whether an error code says that the process or the system has too many
// files open: a wait until others are closed helps.
bool tooManyFilesOpen(int32_t error);
// How many files and directories the process may hold open at once.
uint32_t openFileLimit();
// One read request for up to length bytes; count is how many were read. For
// a regular file that is fewer only at the end of the file, so no second
// request is needed to find the end.
int32_t tryReadFile(FileHandle file, void* buffer, int32_t length, int32_t& count);
// The same at offset from the start, without moving the file position that
// tryReadFile uses.
int32_t tryReadFileAt(FileHandle file, void* buffer, int32_t length, int64_t offset,
                      int32_t& count);
int32_t tryCloseFile(FileHandle file);
int32_t tryOpenFileFacts(FileHandle file, OpenFileFacts& facts);

// ---- shared blocks ----------------------------------------------------------
//
// On a file system whose files may share blocks (btrfs, XFS made with
// reflink), a duplicate can be given its original's blocks and stay a file of
// its own: its inode, names, owner, mode and times are kept, and a later
// write to either copies only the block written. The kernel locks both files
// and compares their bytes itself before it shares them, so a file changed
// since the run is refused, never lost. Elsewhere (Windows) nothing is
// shared.

enum class ShareOutcome : uint8_t {
    Shared,           // the whole length now lies in the original's blocks
    Differs,          // the kernel found other bytes (or another length)
    NotShareable,     // this file system shares no blocks (ext4, tmpfs, ...)
    OtherFileSystem,  // the two files lie on different file systems
    Failed,           // any other refusal: errorCode tells it
};
struct ShareResult {
    ShareOutcome outcome = ShareOutcome::Failed;
    // What the kernel found equal and shared before it stopped: on Differs
    // or Failed a first part of the file may already use the original's
    // blocks (that part held the same bytes, so nothing is lost).
    int64_t bytesShared = 0;
    int32_t errorCode = 0;
};
// Shares the first length bytes of duplicate with the same bytes of
// original, in the steps the kernel accepts, each ended where the kernel
// shortened it. Both are open for reading; the caller owns the duplicate or
// may write it (root). Neither file's content, size or times change.
ShareResult shareBlocks(FileHandle original, FileHandle duplicate, int64_t length);
// Whether the two could share blocks, asked without sharing any (for the
// dry run): Shared where they could; NotShareable, OtherFileSystem or
// Failed as shareBlocks would tell it.
ShareResult askSharing(FileHandle original, FileHandle duplicate);

// Where the first length bytes of duplicate lie, against original:
// mapped, the bytes in blocks of the duplicate's own extents; common, those
// of them that are the original's very blocks at the same place (the bytes
// already shared); stored inline, bytes the file system keeps inside its
// own records (btrfs, small files), which no file can share. A duplicate
// is already shared when common equals mapped. Holes count nowhere.
struct BlocksInCommon {
    int64_t mapped = 0;
    int64_t common = 0;
    int64_t storedInline = 0;
};
// 0, or the error code where the file system does not tell (tmpfs).
int32_t tryBlocksInCommon(FileHandle original, FileHandle duplicate, int64_t length, BlocksInCommon& blocks);

// ---- reader threads --------------------------------------------------------
//
// The reading engine keeps many reads in flight on threads of its own. A
// reader thread calls only openEntryForReading, the try... file operations
// above and the primitives here; everything else stays on the main thread.

// The processors this process may run on; at least 1.
uint32_t processorCount();

// Starts a thread that runs body(argument); it ends when body returns and
// nobody waits for it. Signals reach the main thread only. false when no thread
// could be started. With ownFiles the files the thread opens are its own: a
// handle it opens is valid only on it, and the handles of other threads are
// not valid on it, except that openEntryForReading reaches the directories
// of the main thread's walk. Its opens and closes then share no lock with
// those of the other threads (Linux: a table of descriptors of its own,
// where /proc lets it open those directories anew; Windows: no difference).
bool startThread(void (*body)(void*), void* argument, bool ownFiles);
// Whether ownFiles makes a difference here: false where threads always share
// their files (Windows, Linux without /proc).
bool threadsMayOwnFiles();

// A mutual-exclusion lock and a counting semaphore (starting at 0). nullptr
// when they cannot be made.
struct Lock;
Lock* createLock();
void acquireLock(Lock* lock);
void releaseLock(Lock* lock);
struct Semaphore;
Semaphore* createSemaphore();
void signalSemaphore(Semaphore* semaphore);
void waitSemaphore(Semaphore* semaphore);
// Waits at most the given time; true when the semaphore was signalled.
bool waitSemaphoreFor(Semaphore* semaphore, uint32_t milliseconds);

// ---- result files ----------------------------------------------------------

using OutputHandle = intptr_t;

// The result files ZWIL has open at once, at most: one for every row of the
// core's table of result files (output/output_files.cpp). Each layer keeps
// this many slots.
constexpr int maxResultFiles = 10;

// Creates a result file in the current directory anew: the old name is
// removed first and the file made with exclusive creation, so ZWIL never
// writes through a symbolic link, into a FIFO or device, or into a file that
// another user left there. Only the user who runs ZWIL may read or write it
// (Linux: mode 0600; Windows: a protected DACL of that user, the system and
// the administrators): the files name files in directories other users may
// not read, and a group tells another user which of his files has the
// content of one he may not read. Returns false when the old name cannot be
// removed or the file cannot be created. While it is open, an abort by a
// signal deletes it.
bool createOutputFile(const char* name, OutputHandle& file);
// Whether another user could replace a result file in the current directory
// after the run: it is writable by others (or by a group not the user's own)
// and not sticky, or it belongs to another user than this one and root.
bool othersMayReplaceResultFiles();
// Writes (buffered) and closes. Every write is whole lines. A failed write
// cuts the file back to its last complete line, drops what every result file
// holds in memory (nothing is written after the failure), and ends the
// process through failUnhandled; so does a failed close.
void writeOutputFile(OutputHandle file, std::string_view bytes);
void closeOutputFile(OutputHandle file);
// Closes and deletes a result file without writing what it holds in memory
// (an abort on a full disk still removes it); returns 0, or the error code of
// the delete. A failed close ends the process through failUnhandled.
int32_t discardOutputFile(OutputHandle file);
// The result file is one document that is whole or not at all (REPORT.JSON:
// a cut JSON text could still parse as another): where any result file's
// write fails, and at every end of the process while it is open (an error,
// an unhandled failure, a signal), it is closed and deleted rather than cut.
// Only closeOutputFile keeps it.
void markWholeDocument(OutputHandle file);
// The identity of an open result file, as the scan would see the file
// (REPORT.JSON exists while the scan runs, and is no file of the user's);
// false where it cannot be told.
bool outputFileIdentity(OutputHandle file, FileIdentity& identity);
// Deletes a file in the current directory; returns 0, or the error code
// when it could not be deleted.
int32_t deleteFile(const char* name);

// ---- plans (the delete and link scripts; Linux) ----------------------------
//
// `zwil --apply` carries out a plan in one process: every name is reached
// through a directory opened without following a link, looked at without
// following it, opened without blocking, and removed or replaced relative to
// that directory. On Windows, which has no plans, each call fails.

// The absolute path of the running program's file (Linux: /proc/self/exe);
// false where it cannot be known.
bool executablePath(std::string& path);

// What the act needs to know of a name or an open file.
struct NameFacts {
    FileIdentity identity;
    bool regular = false;
    bool directory = false;
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0;  // the permission bits (07777)
    int64_t size = 0;
    FileStamp modified;
    // Where the name was opened: the file lies on a file system that may show
    // a file of another under an identity of its own (as OpenFileFacts).
    bool onOverlay = false;
};

enum class ActResult : uint8_t {
    Done,
    Gone,    // no such name (or a directory of its path is missing)
    Exists,  // the new name is taken
    Failed,  // anything else, a link met on the way included
};

// The plan file, read whole: opened without following a link at its name
// and without blocking; facts of the open file. The user who runs this
// process is user.
struct PlanFileFacts {
    bool regular = false;
    bool ownedByUser = false;
    bool writableByOthers = false;  // by its group or by everyone
};
int32_t readPlanFile(std::string_view path, std::string& contents, PlanFileFacts& facts);

// Opens a directory by its absolute path without following a symbolic link
// in any part of it (a link anywhere is Failed).
ActResult openDirectoryNoLinks(std::string_view path, FileHandle& directory, NameFacts& facts);
// Looks at a name of the directory without following it.
ActResult lookAtName(FileHandle directory, const char* name, NameFacts& facts);
// Opens a name of the directory for reading, never following a link, never
// waiting (a FIFO), never making a terminal the controlling one; facts of the
// open file.
ActResult openName(FileHandle directory, const char* name, FileHandle& file, NameFacts& facts);
ActResult removeName(FileHandle directory, const char* name);
// A new name in directory for the open file; never replaces nor follows
// what stands at newName (Exists).
ActResult linkOpenFile(FileHandle file, FileHandle directory, const char* newName);
// Renames from over to, both in directory.
ActResult renameOver(FileHandle directory, const char* from, const char* to);
// Exchanges the two names of directory, atomically; Failed where the file
// system cannot (the caller then renames).
ActResult exchangeNames(FileHandle directory, const char* a, const char* b);
// The signals that end the process (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) wait
// between holdEndingSignals and releaseEndingSignals, so that a step of two
// calls (a temporary name made and renamed) is never cut in its middle.
void holdEndingSignals();
void releaseEndingSignals();
// Bytes from the system's random source (filled in any case).
void randomBytes(uint8_t* bytes, std::size_t count);

// Writes bytes to the console as they are (the plans' output is UTF-8 on a
// terminal and in a pipe alike), after the progress line is erased.
void consoleWriteBytes(std::string_view bytes);
// One line of standard input, read as a line (a terminal in its normal
// mode, with echo), without its line end; false at the end of input before
// any byte.
bool readAnswerLine(std::string& line);

}  // namespace platform
