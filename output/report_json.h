// The pieces of REPORT.JSON, composed without writing anything: the start
// of the document (its version, the arguments and options), an entry of the
// files left out, a group member with its further names, and the end (the
// comparison's left-outs and the statistics). The result files write them
// in the order of the run, so the document streams: nothing of it is kept
// beyond the member being written.
//
// Every text is UTF-8 JSON. A name is written as it is: on Linux its bytes
// read as UTF-8, and where they are not valid UTF-8 the readable form takes
// each stray byte as its Windows-1252 character (as REPORT.TXT shows it) and
// a field of the same name with "Bytes" behind it holds the exact bytes in
// base64; the Windows form of a name (text/windows_names.h) is turned back
// into its UTF-16 characters, so nothing is lost there (a lone surrogate is
// written as its \u escape).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/file_table.h"
#include "catalog/run_options.h"
#include "catalog/scan.h"

constexpr int reportJsonVersion = 1;

// Appends the JSON string of name (in the catalogue's form: windowsForm, or
// the bytes of a Linux name); false where that string is not the exact
// name (bytes that are not UTF-8), which then needs its bytes beside it.
bool appendJsonName(std::string& out, std::string_view name, bool windowsForm);
// Appends "key": the readable name, and where it is not exact also
// "keyBytes": the base64 of its bytes.
void appendNameField(std::string& out, const char* key, std::string_view name, bool windowsForm);
std::string base64(std::string_view bytes);

// Up to the opening of the list of files the scan leaves out.
std::string jsonDocumentStart(const std::vector<std::string>& arguments, const RunOptions& options,
                              bool windowsForm);
// One file or directory left out by the scan; first: the first of the list.
std::string jsonLeftOut(bool first, std::string_view path, LeftOutReason reason, bool isDirectory,
                        bool windowsForm);
// Closes that list and opens the groups.
std::string jsonGroupsStart();

// A group member with its further names as REPORT.TXT lists them. longer: found with /l, longer than
// its original; isProtected: under a /o: directory (no result file changes
// it).
struct JsonMember {
    const FileEntry* entry;
    const std::vector<FileEntry>* names;
    bool longer;
    bool isProtected;
};
std::string jsonMember(const JsonMember& member, bool windowsForm);
// The pieces around the members of a group: its opening and the original,
// before the first duplicate, between two duplicates, and its end.
std::string jsonGroupStart(bool firstGroup);
std::string jsonFirstDuplicate();
std::string jsonNextDuplicate();
std::string jsonGroupEnd();

// A file the comparison left out: changed, or no longer readable.
struct JsonComparisonLeftOut {
    int32_t index;
    bool changed;
};
// Closes the groups, lists the comparison's left-outs and the statistics,
// and ends the document.
struct JsonStatistics {
    int32_t files;
    int64_t bytes;
    int32_t duplicates;
    int64_t duplicateBytes;
};
std::string jsonDocumentEnd(const std::vector<JsonComparisonLeftOut>& leftOut, const JsonStatistics& statistics,
                            bool windowsForm);
