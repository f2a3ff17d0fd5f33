// The result files in the current directory, from the removal of an
// earlier run's files to closing or discarding them, and the totals of the
// duplicates: REPORT.TXT and the four batch files (CP850, CR LF), and where
// the platform has a POSIX shell the two delete scripts (UTF-8, LF).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/scan.h"
#include "text/text.h"

// Written by the result files only: whether every result file has been
// created; and, by the group printer (group_printer.cpp), the duplicates
// printed so far (their additions wrap).
extern const bool& filesOpen;
extern const int32_t& duplicateCount;
extern const int64_t& duplicateBytes;

// The names of the result files this platform writes, in the order of
// creation.
std::vector<const char*> resultFileNames();
// What each of them does, for the help: its name and the action its header
// states (nullptr for REPORT.TXT), in the same order.
struct ResultFileAction {
    const char* name;
    const char* action;
};
std::vector<ResultFileAction> resultFileActions();

void resetOutputTotals();

// Removes the files of an earlier run; ends the run with the message of
// createOutputFiles when one of them could not be made here.
void removeOldOutputFiles();
// REPORT.JSON, made before the scan (after removeOldOutputFiles), with the
// run's arguments and options; the others follow with createOutputFiles.
void createReportJson(const std::vector<std::string>& arguments);
// The scan's listener (catalog/scan.h): a file or directory left out of the
// catalogue goes into REPORT.JSON's list.
void noteLeftOut(std::string_view path, LeftOutReason reason, bool isDirectory);
void createOutputFiles();
void writeOutputHeaders();
// The text and CR LF to REPORT.TXT and to the console.
void writeReportLine(std::string_view text);
// The same along a way through the table: from first, each next(i), up to -1.
void printGroupAlong(int32_t first, int32_t (*next)(int32_t));
// The same for a group whose members are given, in ascending order (each
// carries markToPrint): a group spread over a long run costs its members.
void printGroupOf(const int32_t* members, int32_t count);
// A file left out of the comparison: changed (another file, another size)
// or no longer readable.
void printLeftOut(int32_t index, bool changed);
void writeStatistics();
void finishOutputFiles();
void closeOutputFiles();
void discardOutputFiles();
