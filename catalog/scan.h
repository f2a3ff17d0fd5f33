// The directory scan: walks one tree depth first, prints every directory it
// enters, sums the first prefixLength bytes of every file and catalogues it.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/byte_sum.h"
#include "catalog/run_options.h"
#include "platform/platform.h"
#include "text/text.h"

// Written by the scan only: the sum of the catalogued sizes (wrapping
// modulo 2^64), less those of second names. The number of entries is the
// table's fileCount.
extern const int64_t& totalBytes;

// Forgets the directories and files met by earlier scans and their bytes.
void resetScan();

// Two names of one file can both be catalogued where the scan cannot tell
// them apart by identity: an overlay mount shows the files of its lower
// directory under a device of its own, with their inode numbers (and the
// scan could only compare them with every file met before by keeping every
// file's inode and times, far beyond the memory budget). The comparison,
// which opens both names anyway, finds such a second name in its run and
// tells the scan, so that the statistics count the file once. A second name
// needs files of two devices in the catalogue, or a file mounted over a name
// of its own; elsewhere no two names of one file are catalogued.
bool namesOfOneFileMayRepeat();
// The largest size catalogued since the last resetScan.
int64_t largestCataloguedSize();
void forgetSecondName(int64_t size);
// fileCount less the second names found: the files, each counted once.
int32_t filesCounted();

// directory: an absolute path from expandPath, of any length. One that does
// not fit in 255 characters (with its separator and the "*.*" pattern) is not
// scanned: its line is the "Pfad zu lang" warning.
void scanDirectory(std::string_view directory);
// The line of a directory that cannot be read, in place of its plain line.
void warnDirectoryUnreadable(const Text& path);
// The line of a path that does not fit in 255 characters: the directory and
// name, converted whole, as far as the line has room. isDirectory: the path
// names a directory (an argument, or one met in the walk).
void warnPathTooLong(std::string_view directory, std::string_view name, bool isDirectory);

// What the scan leaves out of the catalogue, and why: a name /x: matches, a
// file below /m:'s size, a path too long, a file too large for the record, a
// file that cannot be opened, a directory that cannot be read or holds no
// stored data. The listener hears each once, in the order of the scan's
// lines, with the whole path (of any length; a directory's may end with its
// separator); the driver wires REPORT.JSON's list here. A further name of a
// file left out is passed over like its file and is not heard.
enum class LeftOutReason : uint8_t { Name, Size, PathTooLong, TooLarge, NotOpened, DirectoryUnreadable, NoStoredData };
using LeftOutListener = void (*)(std::string_view path, LeftOutReason reason, bool isDirectory);
void setLeftOutListener(LeftOutListener listener);

// A file of the run's own that exists while the scan runs (REPORT.JSON, in
// a current directory inside a scanned tree): passed over as if it had not
// been listed, as the other result files are not there yet. resetScan
// forgets it.
void passOverOwnFile(const platform::FileIdentity& identity);
