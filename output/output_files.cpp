// The result files: one row of the table below for each, in the fixed order
// that holds for removal, creation, headers, groups, trailers and closing.
// A row says what kind of file it is and what it does with a group's
// members; every step is one loop over the rows. The lines themselves are
// composed in report_lines.* and shell_scripts.*; a group's members are
// written by the group printer (group_printer.cpp), along these rows.
#include "output/output_files.h"

#include <iterator>

#include "catalog/run_options.h"
#include "catalog/scan.h"
#include "console/console.h"
#include "output/report_json.h"
#include "output/report_lines.h"
#include "output/result_rows.h"
#include "output/shell_scripts.h"
#include "platform/platform.h"
#include "text/codepage.h"
#include "text/strings.h"

namespace {

bool allCreated = false;
// REPORT.JSON's list of what the scan left out: whether it has an entry.
bool jsonAnyLeftOut = false;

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
static_assert(static_cast<int>(std::size(resultFiles)) == resultFileTotal, "the platform keeps a slot for every row");
static_assert(resultFiles[reportFile].kind == ResultKind::Report, "REPORT.TXT comes first");
static_assert(resultFiles[jsonFile].kind == ResultKind::Json, "REPORT.JSON comes last");

platform::OutputHandle handles[resultFileTotal] = {};
bool created[resultFileTotal] = {};

// The Windows build writes no script and leaves files of these names alone.
bool writtenHere(const ResultFile& file) {
    return file.kind != ResultKind::Script || platform::facts().shellScripts;
}

void writeHeader(int file) {
    const ResultFile& row = resultFiles[file];
    switch (row.kind) {
        case ResultKind::Report: writeReportLine("---- Dateien mit gleichem Inhalt ----"); break;
        case ResultKind::Batch:
            writeResultLine(file, "@echo.");
            writeResultLine(file, std::string("@echo ") + row.warning);
            writeResultLine(file, std::string("@echo ") + row.action);
            writeResultLine(file, "@echo.");
            writeResultLine(file, "@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!");
            writeResultLine(file, "@echo.");
            writeResultLine(file, "@pause");
            break;
        case ResultKind::Script: writeResultBytes(file, scriptHeader(row.plan)); break;
        case ResultKind::Json: writeResultBytes(file, jsonGroupsStart()); break;
    }
}

void writeTrailer(int file) {
    switch (resultFiles[file].kind) {
        case ResultKind::Report: break;
        case ResultKind::Batch:
            writeResultLine(file, "");
            writeResultLine(file, ";");
            break;
        case ResultKind::Script: break;
        case ResultKind::Json:
            writeResultBytes(file, jsonDocumentEnd(comparisonLeftOuts(),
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

ResultKind resultKindOf(int file) { return resultFiles[file].kind; }

const char* resultNameOf(int file) { return resultFiles[file].name; }

bool resultFileCreated(int file) { return created[file]; }

void writeResultLine(int file, std::string_view text) {
    platform::writeOutputFile(handles[file], Line(text).view());
}

void writeResultBytes(int file, std::string_view bytes) { platform::writeOutputFile(handles[file], bytes); }

bool windowsNames() { return !platform::facts().namesAreUtf8; }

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
    resetGroupTotals();
    jsonAnyLeftOut = false;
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
    for (int f = 0; f < resultFileTotal; ++f) {
        if (!writtenHere(resultFiles[f])) continue;
        createOrEnd(f);
        int32_t error = platform::discardOutputFile(handles[f]);
        if (error != 0) platform::failUnhandled(error, resultFiles[f].name);
    }
}

void createReportJson(const std::vector<std::string>& arguments) {
    createOrEnd(jsonFile);
    created[jsonFile] = true;
    platform::markWholeDocument(handles[jsonFile]);
    writeResultBytes(jsonFile, jsonDocumentStart(arguments, runOptions(), windowsNames()));
    platform::FileIdentity identity;
    if (platform::outputFileIdentity(handles[jsonFile], identity)) passOverOwnFile(identity);
}

void noteLeftOut(std::string_view path, LeftOutReason reason, bool isDirectory) {
    if (!created[jsonFile]) return;
    writeResultBytes(jsonFile, jsonLeftOut(!jsonAnyLeftOut, path, reason, isDirectory, windowsNames()));
    jsonAnyLeftOut = true;
}

void createOutputFiles() {
    for (int f = 0; f < resultFileTotal; ++f) {
        if (!writtenHere(resultFiles[f]) || f == jsonFile) continue;  // REPORT.JSON is made before the scan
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
    writeResultLine(reportFile, text);
    writeLine(text);
}

void writeOutputHeaders() {
    for (int f = 0; f < resultFileTotal; ++f)
        if (created[f]) writeHeader(f);
}

void writeStatistics() {
    for (const Text& line : statisticsLines({filesCounted(), totalBytes, duplicateCount, duplicateBytes}))
        writeReportLine(line.view());
}

void finishOutputFiles() {
    for (int f = 0; f < resultFileTotal; ++f) {
        if (!created[f]) continue;
        writeTrailer(f);
        closeFile(f);
    }
}

void closeOutputFiles() {
    for (int f = 0; f < resultFileTotal; ++f) closeFile(f);
}

void discardOutputFiles() {
    for (int f = 0; f < resultFileTotal; ++f) {
        if (!created[f]) continue;
        created[f] = false;
        int32_t error = platform::discardOutputFile(handles[f]);
        if (error != 0) platform::failUnhandled(error, resultFiles[f].name);
    }
}