// The driver reads as the list of phases: title, help or options, scan,
// sort, result files, comparison, statistics, end. Every phase runs to its
// end before the next begins.
#include "app/driver.h"

#include <string>

#include "app/console.h"
#include "app/help.h"
#include "app/options.h"
#include "catalog/expand_path.h"
#include "catalog/file_table.h"
#include "catalog/scan.h"
#include "catalog/sort.h"
#include "compare/compare.h"
#include "output/output_files.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace {

bool strictOptions() { return platform::nativePathStyle() == platform::PathStyle::Posix; }

void writeTitle() {
    writeLineEnd();
    writeLine("***** ZWIL : Dateien mit gleichem Inhalt suchen. *****");
    writeLineEnd();
}

void resetRun() {
    resetFileTable();
    resetScan();
    fileCount = 0;
    totalBytes = 0;
    resetOutputTotals();
}

// ESC from the creation of the result files on closes and deletes them.
void discardOpenResultFiles() {
    if (filesOpen) discardOutputFiles();
}

[[noreturn]] void rangeError() {
    writeLine("Fehler! Der Wert /l:<x> muss im Bereich 1 bis " + std::to_string(maxPrefixLength) +
              " liegen.");
    showFinalMessage(false, 1, 0, Text());
}

// All options are read before the first directory is scanned, so they hold
// for the whole run, and a later one overrides an earlier one.
void readOptions(const std::vector<std::string>& arguments) {
    mixedLengths = false;
    prefixLength = maxPrefixLength;
    for (const std::string& whole : arguments) {
        Text argument(whole);
        if (isMixedLengthsOption(argument)) {
            mixedLengths = true;
            prefixLength = maxPrefixLength;
        }
        if (isPrefixOption(argument)) {
            mixedLengths = true;
            Text rest(argument.view().substr(3));
            uint32_t value = readOptionNumber(rest);
            if (value < 1 || value > maxPrefixLength) rangeError();
            prefixLength = static_cast<uint16_t>(value);
        }
    }
}

// A relative argument whose current directory is unknown is not scanned.
void scanDirectories(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (!isDirectoryArgument(Text(argument), strictOptions())) continue;
        writeLine("Lese Verzeichnisse ein und bilde Pr\x81" "fsummen....");
        std::string path;
        if (expandPath(argument, path)) scanDirectory(path);
        else warnDirectoryUnreadable(Text(argument));
    }
}

void sortCatalogue() {
    writeLineEnd();
    writeLine("Sortiere Eintr\x84ge nach Pr\x81" "fsumme und Gr\x94\xE1" "e....");
    sortByChecksum();
    sortByFullKey();
}

void compareFiles() {
    writeLineEnd();
    writeLine("Vergleiche Dateien mit gleicher Pr\x81" "fsumme....");
    writeLineEnd();
    writeOutputHeaders();
    findCandidateRuns();
}

}  // namespace

void runZwil(const std::vector<std::string>& arguments) {
    buildAnsiToOemTable();
    setPathsAreUtf8(platform::nativePathStyle() == platform::PathStyle::Posix);
    setAbortCleanup(discardOpenResultFiles);
    writeTitle();
    if (arguments.empty()) showHelpScreen();

    resetRun();
    removeOldOutputFiles();
    readOptions(arguments);
    scanDirectories(arguments);
    if (fileCount == 0) showFinalMessage(false, 1, 1, "Fehler! Keine Dateien gefunden!");
    sortCatalogue();
    createOutputFiles();
    compareFiles();
    writeStatistics();
    finishOutputFiles();
    showFinalMessage(true, 0, 1, "OK!");
}
