// The rows of the result files' table as the group printer reaches them,
// for output/ only: the kind of each row, whether its file is open, the
// writes to it; and the totals the group printer keeps for the trailers.
// The table itself and the loops over it live in output_files.cpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "output/report_json.h"
#include "platform/platform.h"

// REPORT.TXT goes to the console too; the batch files and the report are
// CP850 with CR LF; the scripts UTF-8 with LF, and only where the platform
// has a POSIX shell. REPORT.JSON (Json) is one UTF-8 JSON document for
// programs; it is made before the scan, so that what the scan leaves out
// streams into it, and is whole or gone (platform::markWholeDocument).
enum class ResultKind { Report, Batch, Script, Json };

// The rows, in the order of the table: REPORT.TXT first, REPORT.JSON last.
constexpr int resultFileTotal = platform::maxResultFiles;
constexpr int reportFile = 0;
constexpr int jsonFile = resultFileTotal - 1;

ResultKind resultKindOf(int file);
const char* resultNameOf(int file);
// Whether the row's file is open for the run's lines.
bool resultFileCreated(int file);
// A CP850 line with CR LF.
void writeResultLine(int file, std::string_view text);
// Bytes as they are (the scripts' lines end in LF).
void writeResultBytes(int file, std::string_view bytes);
// REPORT.JSON's names: Windows names where the platform's are not UTF-8.
bool windowsNames();

// The group printer's totals and REPORT.JSON's lists of it, cleared by
// resetOutputTotals; the files the comparison left out, for the trailer.
void resetGroupTotals();
const std::vector<JsonComparisonLeftOut>& comparisonLeftOuts();
