// The directory scan: walks one tree depth first, prints every directory it
// enters, sums the first prefixLength bytes of every file and catalogues it.
#pragma once

#include <cstdint>

#include "text/text.h"

constexpr uint16_t maxPrefixLength = 30000;

extern int32_t fileCount;    // entries in the table; the next goes here
extern int64_t totalBytes;   // sum of the sizes (wrapping modulo 2^64)
extern uint16_t prefixLength;  // set by the driver, 1..maxPrefixLength

// Forgets the directories and files met by earlier scans.
void resetScan();

void scanDirectory(const Text& directory);

// The checksum: the bytes taken as unsigned values, summed in 32 bits.
// byteSum uses the processor's vector instructions where the build has them;
// byteSumPortable is the form every build can use.
int32_t byteSum(const uint8_t* bytes, int32_t count);
int32_t byteSumPortable(const uint8_t* bytes, int32_t count);
