// The directory scan: walks one tree depth first, prints every directory it
// enters, sums the first prefixLength bytes of every file and catalogues it.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/byte_sum.h"
#include "catalog/run_options.h"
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
// name, converted whole, as far as the line has room.
void warnPathTooLong(std::string_view directory, std::string_view name);
