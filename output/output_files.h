// The five result files in the current directory, from the removal of an
// earlier run's files to closing or discarding them, and the totals of the
// duplicates. All five are CP850 with CR LF line ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

extern bool filesOpen;  // true once all five files have been created
extern int32_t duplicateCount;
extern int64_t duplicateBytes;

void resetOutputTotals();

void removeOldOutputFiles();
void createOutputFiles();
void writeOutputHeaders();
// The text and CR LF to the console, then the same to REPORT.TXT.
void writeReportLine(std::string_view text);
// Writes the group whose members in first..last carry markToPrint.
void printGroup(int32_t first, int32_t last);
void writeStatistics();
void finishOutputFiles();
void closeOutputFiles();
void discardOutputFiles();
