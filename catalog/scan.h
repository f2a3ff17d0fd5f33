// The directory scan: walks one tree depth first, prints every directory it
// enters, sums the first prefixLength bytes of every file and catalogues it.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/run_options.h"
#include "text/text.h"

// Written by the scan only: the sum of the catalogued sizes (wrapping
// modulo 2^64). The number of files is the table's fileCount.
extern const int64_t& totalBytes;

// Forgets the directories and files met by earlier scans and their bytes.
void resetScan();

// directory: an absolute path from expandPath, of any length. One that does
// not fit in 255 characters (with its separator and the "*.*" pattern) is not
// scanned: its line is the "Pfad zu lang" warning.
void scanDirectory(std::string_view directory);
// The line of a directory that cannot be read, in place of its plain line.
void warnDirectoryUnreadable(const Text& path);
// The line of a path that does not fit in 255 characters: the directory and
// name as far as they fit.
void warnPathTooLong(const Text& directory, const Text& name);

// The checksum: the bytes taken as unsigned values, summed in 32 bits.
// byteSum uses the processor's vector instructions where the build has them;
// byteSumPortable is the form every build can use.
int32_t byteSum(const uint8_t* bytes, int32_t count);
int32_t byteSumPortable(const uint8_t* bytes, int32_t count);
