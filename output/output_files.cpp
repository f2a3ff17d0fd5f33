// The result files: one row of the table below for each, in the fixed order
// that holds for removal, creation, headers, groups, trailers and closing.
// A row says what kind of file it is and what it does with a group's
// members; every step is one loop over the rows. The lines themselves are
// composed in report_lines.* and shell_scripts.*.
#include "output/output_files.h"

#include <algorithm>
#include <iterator>

#include "catalog/file_table.h"
#include "catalog/further_names.h"
#include "catalog/protection.h"
#include "catalog/scan.h"
#include "console/console.h"
#include "catalog/run_options.h"
#include "output/member_lines.h"
#include "output/report_json.h"
#include "output/report_lines.h"
#include "text/codepage.h"
#include "output/shell_scripts.h"
#include "platform/platform.h"
#include "text/strings.h"

namespace {

bool allCreated = false;
int32_t duplicatesPrinted = 0;
int64_t duplicateBytesPrinted = 0;
// REPORT.JSON's lists so far: whether the scan left anything out, whether a
// group was written; the files the comparison left out, written at the end
// (eight bytes each, so a tree that changes while it is compared costs
// little).
bool jsonAnyLeftOut = false;
bool jsonAnyGroup = false;
std::vector<JsonComparisonLeftOut> jsonComparisonLeftOut;

// REPORT.TXT goes to the console too; the batch files and the report are
// CP850 with CR LF; the scripts UTF-8 with LF, and only where the platform
// has a POSIX shell. REPORT.JSON (Json) is one UTF-8 JSON document for
// programs; it is made before the scan, so that what the scan leaves out
// streams into it, and is whole or gone (platform::markWholeDocument).
enum class ResultKind { Report, Batch, Script, Json };

struct ResultFile {
    const char* name;
    ResultKind kind;
    bool deletes;         // DEL_: deletes; ATT_: sets the hidden attribute
    bool listsOriginals;  // _ALL: the originals too; _DUP: the duplicates only
    const char* warning;  // the batch files: the header's warning and action
    const char* action;
    PlanKind plan = PlanKind::DeleteDuplicates;  // the scripts: the plan's kind
};

const char attributeWarning[] = "Achtung! Dieser Batch ver\x84ndert Attribute von Dateien!";
const char deleteWarning[] = "Achtung! Dieser Batch l\x94scht Dateien!";
constexpr const char* deleteAll = planDeleteAllAction;
// The batch file's own words, as they have always stood; the plans' text
// (act/plan.h) spells "dazugehörige".
const char deleteDuplicates[] = "Alle Dubletten, jedoch nicht dazugh\x94rige Originale, werden gel\x94scht.";

constexpr ResultFile resultFiles[] = {
    {"REPORT.TXT", ResultKind::Report, false, true, nullptr, nullptr},
    {"ATT_ALL.BAT", ResultKind::Batch, false, true, attributeWarning,
     "Bei Dubletten und dazugeh\x94rigen Originalen wird das Hidden-Attribut gesetzt."},
    {"ATT_DUP.BAT", ResultKind::Batch, false, false, attributeWarning,
     "Bei Dubletten, jedoch nicht den Originalen, wird das Hidden-Attribut gesetzt."},
    {"DEL_ALL.BAT", ResultKind::Batch, true, true, deleteWarning, deleteAll},
    {"DEL_DUP.BAT", ResultKind::Batch, true, false, deleteWarning, deleteDuplicates},
    {"DEL_ALL.SH", ResultKind::Script, true, true, nullptr, nullptr, PlanKind::DeleteAll},
    {"DEL_DUP.SH", ResultKind::Script, true, false, nullptr, nullptr, PlanKind::DeleteDuplicates},
    {"LINK_DUP.SH", ResultKind::Script, true, false, nullptr, nullptr, PlanKind::LinkDuplicates},
    {"CLONE_DUP.SH", ResultKind::Script, true, false, nullptr, nullptr, PlanKind::CloneDuplicates},
    {"REPORT.JSON", ResultKind::Json, false, true, nullptr,
     "Das Protokoll f\x81r Programme (JSON, UTF-8): jede Gruppe mit genauen Pfaden, "
     "Gr\x94\xE1" "en, Zeiten und Inodes, alles Ausgelassene und die Statistik."},
};
constexpr int fileTotal = static_cast<int>(std::size(resultFiles));
static_assert(fileTotal == platform::maxResultFiles, "the platform keeps a slot for every row");

constexpr int report = 0;
static_assert(resultFiles[report].kind == ResultKind::Report, "REPORT.TXT comes first");
constexpr int json = fileTotal - 1;
static_assert(resultFiles[json].kind == ResultKind::Json, "REPORT.JSON comes last");

platform::OutputHandle handles[fileTotal] = {};
bool created[fileTotal] = {};

// The Windows build writes no script and leaves files of these names alone.
bool writtenHere(const ResultFile& file) {
    return file.kind != ResultKind::Script || platform::facts().shellScripts;
}

// A CP850 line with CR LF.
void writeTo(int file, std::string_view text) {
    platform::writeOutputFile(handles[file], Line(text).view());
}

// Bytes as they are (the scripts' lines end in LF).
void writeBytes(int file, std::string_view bytes) { platform::writeOutputFile(handles[file], bytes); }

void writeCommand(int file, BatchCommand command, const BatchMember& member) {
    writeTo(file, batchLine(command, member.oemPath).view());
}

// The delete of a member, with the unprotect line before it where needed.
void writeDelete(int file, const BatchMember& member) {
    if (member.needsUnprotect) writeCommand(file, BatchCommand::Unprotect, member);
    writeCommand(file, BatchCommand::Delete, member);
}

// Each row's column of the table of member lines (output/member_lines.h).
int memberColumn(int file) {
    static int columns[fileTotal] = {};
    static bool known = false;
    if (!known) {
        for (int f = 0; f < fileTotal; ++f) columns[f] = memberLineColumn(resultFiles[f].name);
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
    for (int f = 0; f < fileTotal; ++f) {
        if (!created[f]) continue;
        switch (resultFiles[f].kind) {
            case ResultKind::Report:
                if (memberLine(memberColumn(f), scriptRole) == MemberLine::ReportLine) writeTo(report, line.view());
                break;
            case ResultKind::Batch: writeBatchLine(f, memberLine(memberColumn(f), batchRole), batch); break;
            case ResultKind::Script:
                if (const char* command = scriptCommand(memberLine(memberColumn(f), scriptRole))) {
                    if (arguments.empty()) arguments = scriptArguments(name);
                    writeBytes(f, scriptLine(command, arguments));
                }
                break;
            case ResultKind::Json: break;  // the member whole, by writeMember
        }
    }
}

// Calls each(name, line) for the member and then each further name of its
// file: a duplicate is a file, and deleting one of its names frees nothing.
// The names an overlay or a mirror showed for it stand among them in path
// order.
template <typename Each>
void forEachName(const FileEntry& entry, int64_t originalSize, Each each) {
    each(entry, reportLine(entry, originalSize), false);
    int32_t first = 0;
    const int32_t count = furtherNamesOf(entry, first);
    if (!anyShownName()) {
        for (int32_t k = 0; k < count; ++k) {
            const FileEntry name = furtherName(entry, first + k);
            each(name, reportLine(name, originalSize, true), true);
        }
        return;
    }
    std::vector<FileEntry> names;
    for (int32_t k = 0; k < count; ++k) names.push_back(furtherName(entry, first + k));
    appendShownNames(entry, names);
    std::stable_sort(names.begin(), names.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.path.view() < b.path.view(); });
    for (const FileEntry& name : names) each(name, reportLine(name, originalSize, true), true);
}

Member memberOf(const FileEntry& entry, bool original, int64_t originalSize) {
    const int64_t size = entry.size.get();
    return Member{original, isProtected(entry), size == 0, size > originalSize};
}

bool windowsNames() { return !platform::facts().namesAreUtf8; }

// REPORT.JSON's member, its names with it.
void writeJsonMember(const FileEntry& entry, const Member& member, bool firstDuplicate) {
    if (!created[json]) return;
    std::string piece = member.original ? "" : firstDuplicate ? jsonFirstDuplicate() : jsonNextDuplicate();
    piece += jsonMember(JsonMember{&entry, member.longer, member.isProtected}, windowsNames());
    writeBytes(json, piece);
}

// A member's lines in every result file; the console gets them once the
// whole group is in the files' memory (printMarked).
void writeMember(const FileEntry& entry, bool original, int64_t originalSize, bool firstDuplicate = false) {
    const Member member = memberOf(entry, original, originalSize);
    writeJsonMember(entry, member, firstDuplicate);
    forEachName(entry, originalSize, [&](const FileEntry& name, const Text& line, bool further) {
        writeName(name, line, member, further);
    });
}

// The empty line before a group.
void writeGroupStart() {
    for (int f = 0; f < fileTotal; ++f) {
        if (!created[f]) continue;
        switch (resultFiles[f].kind) {
            case ResultKind::Report: writeReportLine(""); break;
            case ResultKind::Batch: writeTo(f, ""); break;
            case ResultKind::Script: writeBytes(f, "\n"); break;
            case ResultKind::Json:
                writeBytes(f, jsonGroupStart(!jsonAnyGroup));
                jsonAnyGroup = true;
                break;
        }
    }
}

// The lines DEL_ALL.SH gives each name of the original after the group:
// deleted once a duplicate confirmed it, or kept as protected (the table
// of member lines says which; an empty original gets none).
void writeGroupEnd(const FileEntry& original) {
    if (created[json]) writeBytes(json, jsonGroupEnd());
    const int64_t size = original.size.get();
    const MemberRole role = roleOf(memberOf(original, true, size), false, false, false);
    for (int f = 0; f < fileTotal; ++f) {
        if (!created[f] || resultFiles[f].kind != ResultKind::Script) continue;
        const char* command = scriptCommand(lineAfterGroup(memberColumn(f), role));
        if (command == nullptr) continue;
        forEachName(original, size, [&](const FileEntry& name, const Text&, bool) {
            writeBytes(f, scriptLine(command, name));
        });
    }
}

void writeHeader(int file) {
    const ResultFile& row = resultFiles[file];
    switch (row.kind) {
        case ResultKind::Report: writeReportLine("---- Dateien mit gleichem Inhalt ----"); break;
        case ResultKind::Batch:
            writeTo(file, "@echo.");
            writeTo(file, std::string("@echo ") + row.warning);
            writeTo(file, std::string("@echo ") + row.action);
            writeTo(file, "@echo.");
            writeTo(file, "@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!");
            writeTo(file, "@echo.");
            writeTo(file, "@pause");
            break;
        case ResultKind::Script: writeBytes(file, scriptHeader(row.plan)); break;
        case ResultKind::Json: writeBytes(file, jsonGroupsStart()); break;
    }
}

void writeTrailer(int file) {
    switch (resultFiles[file].kind) {
        case ResultKind::Report: break;
        case ResultKind::Batch:
            writeTo(file, "");
            writeTo(file, ";");
            break;
        case ResultKind::Script: break;
        case ResultKind::Json:
            writeBytes(file, jsonDocumentEnd(jsonComparisonLeftOut,
                                             {filesCounted(), totalBytes, duplicateCount, duplicateBytes},
                                             windowsNames()));
            break;
    }
}

void closeFile(int file) {
    if (!created[file]) return;
    platform::closeOutputFile(handles[file]);
    created[file] = false;
}

int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int64_t wrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The first result file that cannot be made ends the run with its message.
void createOrEnd(int file) {
    const ResultFile& row = resultFiles[file];
    if (platform::createOutputFile(row.name, handles[file])) return;
    Text message = "Fehler! Kann Datei '";
    message.append(row.name);
    message.append("' nicht anlegen!");
    showFinalMessage(false, 1, 1, message);
}

}  // namespace

const bool& filesOpen = allCreated;
const int32_t& duplicateCount = duplicatesPrinted;
const int64_t& duplicateBytes = duplicateBytesPrinted;

std::vector<const char*> resultFileNames() {
    std::vector<const char*> names;
    for (const ResultFile& file : resultFiles)
        if (writtenHere(file)) names.push_back(file.name);
    return names;
}

// The Linux help is ZWIL's own text: it describes DEL_DUP.BAT in the
// words of its header, spelled right.
std::vector<ResultFileAction> resultFileActions() {
    std::vector<ResultFileAction> actions;
    for (const ResultFile& file : resultFiles) {
        if (!writtenHere(file)) continue;
        const char* action = file.kind == ResultKind::Script ? planTexts(file.plan).action : file.action;
        if (action == deleteDuplicates) action = planDeleteDuplicatesAction;
        actions.push_back(ResultFileAction{file.name, action});
    }
    return actions;
}

void resetOutputTotals() {
    allCreated = false;
    duplicatesPrinted = 0;
    duplicateBytesPrinted = 0;
    jsonAnyLeftOut = false;
    jsonAnyGroup = false;
    jsonComparisonLeftOut.clear();
    // A new run has no file open (the in-memory tests end runs anywhere).
    for (bool& open : created) open = false;
}

// Every old file that can be removed is; then each file is made, by the
// rule of the real creation, and deleted again: a directory where the
// results cannot be made (read-only, or a name another user left in a
// sticky directory) ends the run here, before the scan, and nothing made
// here stays.
void removeOldOutputFiles() {
    for (const char* name : resultFileNames()) platform::deleteFile(name);
    for (int f = 0; f < fileTotal; ++f) {
        if (!writtenHere(resultFiles[f])) continue;
        createOrEnd(f);
        int32_t error = platform::discardOutputFile(handles[f]);
        if (error != 0) platform::failUnhandled(error, resultFiles[f].name);
    }
}

void createReportJson(const std::vector<std::string>& arguments) {
    createOrEnd(json);
    created[json] = true;
    platform::markWholeDocument(handles[json]);
    writeBytes(json, jsonDocumentStart(arguments, runOptions(), windowsNames()));
    platform::FileIdentity identity;
    if (platform::outputFileIdentity(handles[json], identity)) passOverOwnFile(identity);
}

void noteLeftOut(std::string_view path, LeftOutReason reason, bool isDirectory) {
    if (!created[json]) return;
    writeBytes(json, jsonLeftOut(!jsonAnyLeftOut, path, reason, isDirectory, windowsNames()));
    jsonAnyLeftOut = true;
}

void createOutputFiles() {
    for (int f = 0; f < fileTotal; ++f) {
        if (!writtenHere(resultFiles[f]) || f == json) continue;  // REPORT.JSON is made before the scan
        createOrEnd(f);
        created[f] = true;
    }
    allCreated = true;
}

// REPORT.TXT gets the line before the console, in memory: where its write
// fails on a full disk, the console then shows no line that it lacks. A
// group's lines go to the console only after the whole group is in every
// result file's memory (printMarked).
void writeReportLine(std::string_view text) {
    writeTo(report, text);
    writeLine(text);
}

void writeOutputHeaders() {
    for (int f = 0; f < fileTotal; ++f)
        if (created[f]) writeHeader(f);
}

namespace {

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
    if (created[json]) jsonComparisonLeftOut.push_back(JsonComparisonLeftOut{index, changed});
}

void writeStatistics() {
    for (const Text& line : statisticsLines({filesCounted(), totalBytes, duplicateCount, duplicateBytes}))
        writeReportLine(line.view());
}

void finishOutputFiles() {
    for (int f = 0; f < fileTotal; ++f) {
        if (!created[f]) continue;
        writeTrailer(f);
        closeFile(f);
    }
}

void closeOutputFiles() {
    for (int f = 0; f < fileTotal; ++f) closeFile(f);
}

void discardOutputFiles() {
    for (int f = 0; f < fileTotal; ++f) {
        if (!created[f]) continue;
        created[f] = false;
        int32_t error = platform::discardOutputFile(handles[f]);
        if (error != 0) platform::failUnhandled(error, resultFiles[f].name);
    }
}
