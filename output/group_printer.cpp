// The group printer: a group's members, its original first, in every result
// file, each name of a member by the table of member lines, and then on the
// console; a file the comparison left out; and the totals of the duplicates
// printed. The rows it writes to are those of output_files.cpp
// (output/result_rows.h).
#include <algorithm>
#include <string>
#include <vector>

#include "catalog/file_table.h"
#include "catalog/further_names.h"
#include "catalog/protection.h"
#include "console/console.h"
#include "output/member_lines.h"
#include "output/output_files.h"
#include "output/report_json.h"
#include "output/report_lines.h"
#include "output/result_rows.h"
#include "output/shell_scripts.h"
#include "text/codepage.h"
#include "text/strings.h"

namespace {

int32_t duplicatesPrinted = 0;
int64_t duplicateBytesPrinted = 0;
// REPORT.JSON's lists so far: whether a group was written; the files the
// comparison left out, written at the end (eight bytes each, so a tree that
// changes while it is compared costs little).
bool jsonAnyGroup = false;
std::vector<JsonComparisonLeftOut> jsonComparisonLeftOut;

void writeCommand(int file, BatchCommand command, const BatchMember& member) {
    writeResultLine(file, batchLine(command, member.oemPath).view());
}

// The delete of a member, with the unprotect line before it where needed.
void writeDelete(int file, const BatchMember& member) {
    if (member.needsUnprotect) writeCommand(file, BatchCommand::Unprotect, member);
    writeCommand(file, BatchCommand::Delete, member);
}

// Each row's column of the table of member lines (output/member_lines.h).
int memberColumn(int file) {
    static int columns[resultFileTotal] = {};
    static bool known = false;
    if (!known) {
        for (int f = 0; f < resultFileTotal; ++f) columns[f] = memberLineColumn(resultNameOf(f));
        known = true;
    }
    return columns[file];
}

// What a member's file is in its group (every name of it shares this).
struct Member {
    bool original;
    bool isProtected;  // under a /o: directory
    bool empty;
    bool longer;       // found with /l, longer than the original
};

MemberRole roleOf(const Member& member, bool furtherName, bool unsafe, bool batchFile) {
    return memberRole(MemberFacts{member.original, furtherName, member.isProtected, member.empty, member.longer, unsafe},
                      batchFile);
}

void writeBatchLine(int file, MemberLine line, const BatchMember& batch) {
    switch (line) {
        case MemberLine::Hide: writeCommand(file, BatchCommand::Hide, batch); break;
        case MemberLine::Delete: writeDelete(file, batch); break;
        default: writeCommand(file, BatchCommand::Remark, batch); break;
    }
}

// One name's lines in every result file, each as the table of member lines
// gives it.
void writeName(const FileEntry& name, const Text& line, const Member& member, bool furtherName) {
    const BatchMember batch = batchMember(name);
    const MemberRole batchRole = roleOf(member, furtherName, !batch.safe, true);
    const MemberRole scriptRole = roleOf(member, furtherName, false, false);
    std::string arguments;  // the scripts' part of the name's lines, made once
    for (int f = 0; f < resultFileTotal; ++f) {
        if (!resultFileCreated(f)) continue;
        switch (resultKindOf(f)) {
            case ResultKind::Report:
                if (memberLine(memberColumn(f), scriptRole) == MemberLine::ReportLine) writeResultLine(reportFile, line.view());
                break;
            case ResultKind::Batch: writeBatchLine(f, memberLine(memberColumn(f), batchRole), batch); break;
            case ResultKind::Script:
                if (const char* command = scriptCommand(memberLine(memberColumn(f), scriptRole))) {
                    if (arguments.empty()) arguments = scriptArguments(name);
                    writeResultBytes(f, scriptLine(command, arguments));
                }
                break;
            case ResultKind::Json: break;  // the member whole, by writeMember
        }
    }
}

// The further names of entry's file, the names an overlay or a mirror
// showed for it among them, in path order: a duplicate is a file, and
// deleting one of its names frees nothing.
std::vector<FileEntry> furtherNamesInOrder(const FileEntry& entry) {
    std::vector<FileEntry> names;
    int32_t first = 0;
    const int32_t count = furtherNamesOf(entry, first);
    for (int32_t k = 0; k < count; ++k) names.push_back(furtherName(entry, first + k));
    if (!anyShownName()) return names;
    appendShownNames(entry, names);
    std::stable_sort(names.begin(), names.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.path.view() < b.path.view(); });
    return names;
}

// Calls each(name, line, further) for the member and then each of names.
template <typename Each>
void forEachName(const FileEntry& entry, const std::vector<FileEntry>& names, int64_t originalSize, Each each) {
    each(entry, reportLine(entry, originalSize), false);
    for (const FileEntry& name : names) each(name, reportLine(name, originalSize, true), true);
}

template <typename Each>
void forEachName(const FileEntry& entry, int64_t originalSize, Each each) {
    forEachName(entry, furtherNamesInOrder(entry), originalSize, each);
}

Member memberOf(const FileEntry& entry, bool original, int64_t originalSize) {
    const int64_t size = entry.size.get();
    return Member{original, isProtected(entry), size == 0, size > originalSize};
}

// REPORT.JSON's member with the names REPORT.TXT lists for it.
void writeJsonMember(const FileEntry& entry, const std::vector<FileEntry>& names, const Member& member,
                     bool firstDuplicate) {
    if (!resultFileCreated(jsonFile)) return;
    std::string piece = member.original ? "" : firstDuplicate ? jsonFirstDuplicate() : jsonNextDuplicate();
    piece += jsonMember(JsonMember{&entry, &names, member.longer, member.isProtected}, windowsNames());
    writeResultBytes(jsonFile, piece);
}

// A member's lines in every result file; the console gets them once the
// whole group is in the files' memory (printMarked).
void writeMember(const FileEntry& entry, bool original, int64_t originalSize, bool firstDuplicate = false) {
    const Member member = memberOf(entry, original, originalSize);
    const std::vector<FileEntry> names = furtherNamesInOrder(entry);
    writeJsonMember(entry, names, member, firstDuplicate);
    forEachName(entry, names, originalSize, [&](const FileEntry& name, const Text& line, bool further) {
        writeName(name, line, member, further);
    });
}

// The empty line before a group.
void writeGroupStart() {
    for (int f = 0; f < resultFileTotal; ++f) {
        if (!resultFileCreated(f)) continue;
        switch (resultKindOf(f)) {
            case ResultKind::Report: writeReportLine(""); break;
            case ResultKind::Batch: writeResultLine(f, ""); break;
            case ResultKind::Script: writeResultBytes(f, "\n"); break;
            case ResultKind::Json:
                writeResultBytes(f, jsonGroupStart(!jsonAnyGroup));
                jsonAnyGroup = true;
                break;
        }
    }
}

// The lines DEL_ALL.SH gives each name of the original after the group:
// deleted once a duplicate confirmed it, or kept as protected (the table
// of member lines says which; an empty original gets none).
void writeGroupEnd(const FileEntry& original) {
    if (resultFileCreated(jsonFile)) writeResultBytes(jsonFile, jsonGroupEnd());
    const int64_t size = original.size.get();
    const MemberRole role = roleOf(memberOf(original, true, size), false, false, false);
    for (int f = 0; f < resultFileTotal; ++f) {
        if (!resultFileCreated(f) || resultKindOf(f) != ResultKind::Script) continue;
        const char* command = scriptCommand(lineAfterGroup(memberColumn(f), role));
        if (command == nullptr) continue;
        forEachName(original, size, [&](const FileEntry& name, const Text&, bool) {
            writeResultBytes(f, scriptLine(command, name));
        });
    }
}

int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int64_t wrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The original of a group where the user protected directories: its first
// protected member of the first member's size (with /l the group's
// shortest; every member of that size is identical to the first), else its
// first member.
template <typename ForEach>
int32_t originalOf(ForEach forEach) {
    int32_t first = -1, original = -1;
    forEach([&](int32_t i) {
        const FileEntry& entry = entryAt(i);
        if ((entry.marks & markToPrint) == 0) return;
        if (first < 0) first = i;
        if (original < 0 && isProtected(entry) &&
            entry.size.get() == entryAt(first).size.get())
            original = i;
    });
    return original >= 0 ? original : first;
}

// A group, its members given by forEach (a function that calls its argument
// with each candidate's index, those that carry markToPrint being the
// members; the comparison, which owns the marks, takes them off again): its
// original first, then the others in catalogue order. Every result file
// gets the whole group first, the console its members' lines after it: a
// flush writes the files' memory before the console, so a console that
// shows a member of a group never shows it ahead of a file that lacks some
// of the group, whatever write fails on a full disk. The empty line before
// the group goes to the console with REPORT.TXT's, first; it shows no
// member.
template <typename ForEach>
void printMarked(ForEach forEach) {
    // Without protected directories the original is the first member met.
    int32_t original = -1;
    int64_t originalSize = 0;
    auto begin = [&](int32_t i) {
        original = i;
        originalSize = entryAt(i).size.get();
        writeGroupStart();
        writeMember(entryAt(i), true, originalSize);
    };
    if (anyDirectoryProtected()) {
        const int32_t chosen = originalOf(forEach);
        if (chosen < 0) return;
        begin(chosen);
    }
    bool firstDuplicate = true;
    forEach([&](int32_t i) {
        const FileEntry& entry = entryAt(i);
        if ((entry.marks & markToPrint) == 0 || i == original) return;
        if (original < 0) return begin(i);
        duplicatesPrinted = wrappingAdd(duplicatesPrinted, 1);
        duplicateBytesPrinted = wrappingAdd(duplicateBytesPrinted, entry.size.get());
        writeMember(entry, false, originalSize, firstDuplicate);
        firstDuplicate = false;
    });
    if (original < 0) return;
    writeGroupEnd(entryAt(original));
    auto showNames = [&](const FileEntry& entry) {
        forEachName(entry, originalSize, [](const FileEntry&, const Text& line, bool) { writeLine(line.view()); });
    };
    showNames(entryAt(original));
    forEach([&](int32_t i) {
        const FileEntry& entry = entryAt(i);
        if ((entry.marks & markToPrint) != 0 && i != original) showNames(entry);
    });
}

}  // namespace

const int32_t& duplicateCount = duplicatesPrinted;
const int64_t& duplicateBytes = duplicateBytesPrinted;

void resetGroupTotals() {
    duplicatesPrinted = 0;
    duplicateBytesPrinted = 0;
    jsonAnyGroup = false;
    jsonComparisonLeftOut.clear();
}

const std::vector<JsonComparisonLeftOut>& comparisonLeftOuts() { return jsonComparisonLeftOut; }

void printGroupAlong(int32_t first, int32_t (*next)(int32_t)) {
    printMarked([&](auto member) {
        for (int32_t i = first; i >= 0; i = next(i)) member(i);
    });
}

void printGroupOf(const int32_t* members, int32_t count) {
    printMarked([&](auto member) {
        for (int32_t m = 0; m < count; ++m) member(members[m]);
    });
}

// A file the comparison left out of its run, named once like a report line
// (console and REPORT.TXT), after an empty line, without a pause.
void printLeftOut(int32_t index, bool changed) {
    Text line = changed ? "Warnung! Datei ver\x84ndert, \x81" "bersprungen: "
                        : "Warnung! Datei nicht lesbar, \x81" "bersprungen: ";
    line.append(displayPath(entryAt(index).path));
    writeReportLine("");
    writeReportLine(line.view());
    if (resultFileCreated(jsonFile)) jsonComparisonLeftOut.push_back(JsonComparisonLeftOut{index, changed});
}
