// The result files: their fixed order, headers, groups, statistics and
// trailers. The order REPORT.TXT, ATT_ALL.BAT, ATT_DUP.BAT, DEL_ALL.BAT,
// DEL_DUP.BAT holds for removal, creation, headers and closing.
#include "output/output_files.h"

#include "app/console.h"
#include "catalog/file_table.h"
#include "catalog/scan.h"
#include "output/report_lines.h"
#include "output/shell_scripts.h"
#include "platform/platform.h"
#include "text/strings.h"

bool filesOpen = false;
int32_t duplicateCount = 0;
int64_t duplicateBytes = 0;

namespace {

enum FileIndex { report, attAll, attDup, delAll, delDup, fileTotal };

const char* const fileNames[fileTotal] = {"REPORT.TXT", "ATT_ALL.BAT", "ATT_DUP.BAT",
                                          "DEL_ALL.BAT", "DEL_DUP.BAT"};
platform::OutputHandle handles[fileTotal] = {};
bool created[fileTotal] = {};

void writeTo(FileIndex file, std::string_view text) {
    platform::writeOutputFile(handles[file], Line(text).view());
}

void writeToAllBatches(std::string_view text) {
    for (FileIndex f : {attAll, attDup, delAll, delDup}) writeTo(f, text);
}

struct BatchHeader {
    const char* warning;
    const char* action;
};

const BatchHeader headers[fileTotal] = {
    {nullptr, nullptr},
    {"@echo Achtung! Dieser Batch ver\x84ndert Attribute von Dateien!",
     "@echo Bei Dubletten und dazugeh\x94rigen Originalen wird das Hidden-Attribut gesetzt."},
    {"@echo Achtung! Dieser Batch ver\x84ndert Attribute von Dateien!",
     "@echo Bei Dubletten, jedoch nicht den Originalen, wird das Hidden-Attribut gesetzt."},
    {"@echo Achtung! Dieser Batch l\x94scht Dateien!",
     "@echo Alle Dubletten und dazugeh\x94rige Originale werden gel\x94scht."},
    {"@echo Achtung! Dieser Batch l\x94scht Dateien!",
     "@echo Alle Dubletten, jedoch nicht dazugh\x94rige Originale, werden gel\x94scht."},
};

void writeCommand(FileIndex file, BatchCommand command, const BatchMember& member) {
    writeTo(file, batchLine(member.safe ? command : BatchCommand::Remark, member.oemPath).view());
}

// The delete of a member, with the unprotect line before it where needed; a
// member that cannot be written safely gets one remark for both.
void writeDelete(FileIndex file, const BatchMember& member) {
    if (member.safe && member.needsUnprotect) writeCommand(file, BatchCommand::Unprotect, member);
    writeCommand(file, BatchCommand::Delete, member);
}

void writeMember(const FileEntry& entry, bool original, int64_t originalSize) {
    writeReportLine(reportLine(entry, originalSize).view());
    BatchMember member = batchMember(entry);
    // A member found with /l that is longer than its original holds bytes
    // the original lacks: deleting it could delete their only copy.
    bool longer = entry.size.get() > originalSize;
    writeCommand(attAll, BatchCommand::Hide, member);
    writeDelete(delAll, member);
    if (original) {
        writeCommand(attDup, BatchCommand::Remark, member);
        writeCommand(delDup, BatchCommand::Remark, member);
    } else {
        writeCommand(attDup, BatchCommand::Hide, member);
        if (longer)
            writeCommand(delDup, BatchCommand::Remark, member);
        else
            writeDelete(delDup, member);
    }
    writeShellScriptMember(entry, original, longer);
}

int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int64_t wrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

void closeAll() {
    for (int f = report; f < fileTotal; ++f) {
        if (!created[f]) continue;
        platform::closeOutputFile(handles[f]);
        created[f] = false;
    }
}

}  // namespace

void resetOutputTotals() {
    filesOpen = false;
    duplicateCount = 0;
    duplicateBytes = 0;
}

void removeOldOutputFiles() {
    for (const char* name : fileNames) platform::deleteFile(name);
    removeOldShellScripts();
}

void createOutputFiles() {
    for (int f = report; f < fileTotal; ++f) {
        if (!platform::createOutputFile(fileNames[f], handles[f])) {
            Text message = "Fehler! Kann Datei '";
            message.append(fileNames[f]);
            message.append("' nicht anlegen!");
            showFinalMessage(false, 1, 1, message);
        }
        created[f] = true;
    }
    createShellScripts();
    filesOpen = true;
}

void writeReportLine(std::string_view text) {
    writeLine(text);
    writeTo(report, text);
}

void writeOutputHeaders() {
    writeReportLine("---- Dateien mit gleichem Inhalt ----");
    for (FileIndex f : {attAll, attDup, delAll, delDup}) {
        writeTo(f, "@echo.");
        writeTo(f, headers[f].warning);
        writeTo(f, headers[f].action);
        writeTo(f, "@echo.");
        writeTo(f, "@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!");
        writeTo(f, "@echo.");
        writeTo(f, "@pause");
    }
    writeShellScriptHeaders();
}

void printGroup(int32_t first, int32_t last) {
    bool firstMember = true;
    int64_t originalSize = 0;
    FileEntry entry;
    for (int32_t i = first; i <= last; ++i) {
        getEntry(i, entry);
        if ((entry.marks & markToPrint) == 0) continue;
        entry.marks = static_cast<uint8_t>(entry.marks & ~markToPrint);
        putEntry(i, entry);
        if (firstMember) {
            writeReportLine("");
            writeToAllBatches("");
            originalSize = entry.size.get();
        } else {
            duplicateCount = wrappingAdd(duplicateCount, 1);
            duplicateBytes = wrappingAdd(duplicateBytes, entry.size.get());
        }
        writeMember(entry, firstMember, originalSize);
        firstMember = false;
    }
    if (!firstMember) finishShellScriptGroup();
}

void writeStatistics() {
    auto numbered = [](const char* label, int64_t value) {
        Text line = label;
        line.append(formatNumber(value, 0, false));
        writeReportLine(line.view());
    };
    writeReportLine("\r\n---- Statistik ----");
    numbered("\r\nInsgesammt  Dateien       : ", fileCount);
    numbered("            Bytes         : ", totalBytes);
    numbered("\r\nDoppelt     Dateien       : ", duplicateCount);
    numbered("            Bytes         : ", duplicateBytes);
}

void finishOutputFiles() {
    for (FileIndex f : {attAll, attDup, delAll, delDup}) {
        writeTo(f, "");
        writeTo(f, ";");
    }
    closeAll();
    finishShellScripts();
}

void closeOutputFiles() {
    closeAll();
    closeShellScripts();
}

void discardOutputFiles() {
    for (int f = report; f < fileTotal; ++f) {
        if (!created[f]) continue;
        created[f] = false;
        int32_t error = platform::discardOutputFile(handles[f]);
        if (error != 0) platform::failUnhandled(error);
    }
    discardShellScripts();
}
