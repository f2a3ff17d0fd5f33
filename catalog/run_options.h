// The run's options, /l and /l:<x>: written by the driver's option pass
// alone, before the first directory is scanned, and read through the const
// view by the scan (prefixLength) and the run finder (mixedLengths).
#pragma once

#include <cstdint>

constexpr uint16_t maxPrefixLength = 30000;

struct RunOptions {
    uint16_t prefixLength = maxPrefixLength;  // bytes the checksum covers, 1..maxPrefixLength
    bool mixedLengths = false;  // a file may be the start of a longer one (/l)
};

const RunOptions& runOptions();
// The option pass's result; every run sets it before its scan.
void setRunOptions(const RunOptions& options);
