// The run's options, /l, /l:<x>, /m:<Größe> and /x:<Muster>: written by the
// driver's option pass alone, before the first directory is scanned, and
// read through the const view by the scan (prefixLength, minimumSize,
// leftOutNames) and the run finder (mixedLengths).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t maxPrefixLength = 30000;

struct RunOptions {
    uint16_t prefixLength = maxPrefixLength;  // bytes the checksum covers, 1..maxPrefixLength
    bool mixedLengths = false;  // a file may be the start of a longer one (/l)
    int64_t minimumSize = 0;    // a smaller file is not catalogued (/m:)
    // Names of files and directories that are neither catalogued nor walked
    // (/x:), in the catalogue's form of names.
    std::vector<std::string> leftOutNames;
};

const RunOptions& runOptions();
// The option pass's result; every run sets it before its scan.
void setRunOptions(const RunOptions& options);
