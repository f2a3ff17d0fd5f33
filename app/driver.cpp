// The driver reads as the list of phases: title, help or options, scan,
// sort, result files, comparison, statistics, end. Every phase runs to its
// end before the next begins.
#include "app/driver.h"

#include <string>

#include "act/apply.h"
#include "app/help.h"
#include "app/options.h"
#include "catalog/expand_path.h"
#include "catalog/file_table.h"
#include "catalog/further_names.h"
#include "catalog/protection.h"
#include "catalog/run_options.h"
#include "catalog/scan.h"
#include "catalog/sort.h"
#include "compare/compare.h"
#include "console/console.h"
#include "console/progress.h"
#include "output/output_files.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"
#include "text/codepage.h"
#include "text/long_forms.h"

namespace {

void writeTitle() {
    writeLineEnd();
    writeLine("***** ZWIL : Dateien mit gleichem Inhalt suchen. *****");
    writeLineEnd();
}

// ESC from the creation of REPORT.JSON (before the scan) on closes and
// deletes every result file made so far.
void discardOpenResultFiles() { discardOutputFiles(); }

// The first argument that is a flag decides; "--version" comes before the
// title, since it prints one line only.
struct Flag {
    CommandLineFlag kind = CommandLineFlag::None;
    Text argument;
};

Flag firstFlag(const std::vector<std::string>& arguments) {
    for (const std::string& whole : arguments) {
        Text argument(whole);
        CommandLineFlag kind = commandLineFlag(argument, platform::facts().dashFlags);
        if (kind != CommandLineFlag::None) return Flag{kind, argument};
    }
    return Flag{};
}

// Before anything is deleted: a mistyped flag must not cost the last results.
[[noreturn]] void unknownOption(const Text& argument) {
    Text line = "Fehler! Unbekannte Option: ";
    line.append(maskControlCharacters(argument));
    writeLine(line.view());
    showFinalMessage(false, 1, 0, Text());
}

[[noreturn]] void rangeError() {
    writeLine("Fehler! Der Wert /l:<x> muss im Bereich 1 bis " + std::to_string(maxPrefixLength) +
              " liegen.");
    showFinalMessage(false, 1, 0, Text());
}

[[noreturn]] void sizeError() {
    writeLine("Fehler! Der Wert /m:<Gr\x94\xE1" "e> muss eine Zahl von Bytes sein, auch mit k, M oder G.");
    showFinalMessage(false, 1, 0, Text());
}

// The directory of /o: or --keep= as a path: expanded like a directory
// argument; on Linux a leading "~" is the home directory, since no shell
// expands it behind "/o:". A path that does not fit in 255 characters is
// refused: it could not be walked, and its files, reached through another
// argument, would not be protected.
bool protectedPath(const std::string& written, std::string& path) {
    std::string directory = written;
    const std::string home = platform::environmentVariable("HOME");
    if (platform::facts().dashFlags && !home.empty() && home[0] == '/' &&
        (directory == "~" || directory.compare(0, 2, "~/") == 0))
        directory = home + directory.substr(1);
    return expandPath(directory, path) && pathLength(path) <= Text::capacity;
}

// A protected directory that is missing, is no directory or cannot be
// reached ends the run before the scan: its files could otherwise be
// deleted through another argument.
void checkProtectedDirectory(const std::string& written) {
    std::string path;
    if (protectedPath(written, path) && protectableDirectory(path)) return;
    if (path.empty()) path = written;
    writeLine("Fehler! Verzeichnis '" + displayLongPath(path) + "' nicht gefunden!");
    showFinalMessage(false, 1, 0, Text());
}

// All options are read before the first directory is scanned, so they hold
// for the whole run, and a later one overrides an earlier one; every /x:
// adds its pattern. Each argument is checked in its turn, so the first bad
// one on the command line is named.
void readOptions(const std::vector<std::string>& arguments) {
    RunOptions options;
    for (const std::string& whole : arguments) {
        Text argument(whole);
        std::string protectedDirectory;
        if (isMinimumSizeOption(argument) && !readSizeValue(std::string_view(whole).substr(3), options.minimumSize))
            sizeError();
        if (isLeftOutNameOption(argument)) options.leftOutNames.push_back(whole.substr(3));
        if (isMixedLengthsOption(argument)) {
            options.mixedLengths = true;
            options.prefixLength = maxPrefixLength;
        }
        if (isPrefixOption(argument)) {
            options.mixedLengths = true;
            Text rest(argument.view().substr(3));
            uint32_t value = readOptionNumber(rest);
            if (value < 1 || value > maxPrefixLength) rangeError();
            options.prefixLength = static_cast<uint16_t>(value);
        }
        if (isProtectOption(whole, platform::facts().dashFlags, protectedDirectory))
            checkProtectedDirectory(protectedDirectory);
    }
    setRunOptions(options);
}

// An argument that does not fit in 255 characters is never cut (the cut
// could name another directory), and a relative argument whose current
// directory is unknown is not scanned. The readers start with the first scan
// and serve the comparison too.
void scanDirectories(const std::vector<std::string>& arguments) {
    std::string threads = platform::environmentVariable("ZWIL_THREADS");
    startReaders(readerCountFor(threads.c_str(), platform::processorCount()));
    for (const std::string& argument : arguments) {
        std::string path, protectedDirectory;
        if (isProtectOption(argument, platform::facts().dashFlags, protectedDirectory)) {
            // Checked in the option pass: it expands and is a directory.
            writeLine("Lese Verzeichnisse ein und bilde Pr\x81" "fsummen....");
            if (!protectedPath(protectedDirectory, path)) continue;
            protectDirectory(path);
            scanDirectory(path);
            continue;
        }
        if (!isDirectoryArgument(Text(argument), platform::facts().slashLMayBeDirectory)) continue;
        writeLine("Lese Verzeichnisse ein und bilde Pr\x81" "fsummen....");
        if (pathLength(argument) > Text::capacity) warnPathTooLong(argument, "", true);
        else if (expandPath(argument, path)) scanDirectory(path);
        else warnDirectoryUnreadable(Text(argument));
    }
}

// Whether any directory argument can be opened at all. Where none can (none
// is given, or each is missing or unreadable), the run can only end with
// "Keine Dateien gefunden", and it says so also where the result files could
// not be made here.
bool anyDirectoryOpens(const std::vector<std::string>& arguments) {
    for (const std::string& whole : arguments) {
        std::string argument = whole, protectedDirectory, path;
        if (isProtectOption(whole, platform::facts().dashFlags, protectedDirectory)) {
            if (!protectedPath(protectedDirectory, path)) continue;
            argument = path;
        } else if (!isDirectoryArgument(Text(whole), platform::facts().slashLMayBeDirectory)) {
            continue;
        }
        Text directoryText;
        if (pathLength(argument) > Text::capacity || !expandPath(argument, path) ||
            !directoryPath(path, platform::facts().pathSeparator, directoryText))
            continue;
        platform::Directory* directory = platform::openDirectory(directoryText);
        if (directory == nullptr) continue;
        platform::closeDirectory(directory);
        return true;
    }
    return false;
}

// The old results go first, whatever follows, failures ignored; the options
// and the directories are checked before the result files are tried here,
// so a range error, a lone /l or a missing directory is named as such also
// in a directory where no result file can be made.
void checkArguments(const std::vector<std::string>& arguments) {
    for (const char* name : resultFileNames()) platform::deleteFile(name);
    readOptions(arguments);
    if (anyDirectoryOpens(arguments)) return;
    scanDirectories(arguments);
    showFinalMessage(false, 1, 1, "Fehler! Keine Dateien gefunden!");
}

// The scripts are run later, by name, maybe by root: whoever may rename in
// this directory could put his own in their place after the run.
void warnWhereOthersMayReplaceResults() {
    if (!platform::othersMayReplaceResultFiles()) return;
    writeLine("Warnung! Das aktuelle Verzeichnis ist f\x81r andere Benutzer beschreibbar: "
              "sie k\x94nnten die Skripte nach dem Lauf ersetzen.");
}

void sortCatalogue() {
    writeLineEnd();
    writeLine("Sortiere Eintr\x84ge nach Pr\x81" "fsumme und Gr\x94\xE1" "e....");
    sortByFullKey(sortByChecksum());
}

void compareFiles() {
    writeLineEnd();
    writeLine("Vergleiche Dateien mit gleicher Pr\x81" "fsumme....");
    writeLineEnd();
    writeOutputHeaders();
    findCandidateRuns();
}

}  // namespace

void connectResultFiles() {
    setAbortCleanup(discardOpenResultFiles);
    setGroupPrinter(GroupPrinter{printGroupAlong, printGroupOf, printLeftOut});
    setLeftOutListener(noteLeftOut);
}

void resetRun() {
    resetFileTable();
    resetScan();
    resetProtection();
    resetOutputTotals();
    resetProgress();
    resetLongForms();
}

void runZwil(const std::vector<std::string>& arguments) {
    // A plan is carried out before any title: its output is the script's.
    if (platform::facts().shellScripts && !arguments.empty() && arguments[0] == "--apply")
        applyPlan(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    ReadersOfRun readers;
    buildAnsiToOemTable();
    setPathsAreUtf8(platform::facts().namesAreUtf8);
    connectResultFiles();
    Flag flag = firstFlag(arguments);
    // --help and --version follow the Linux conventions: UTF-8 and LF, into
    // a pipe too.
    const bool linuxFlag = platform::facts().dashFlags &&
                           (flag.kind == CommandLineFlag::Help || flag.kind == CommandLineFlag::Version);
    writeUtf8FromHere(linuxFlag);
    if (flag.kind == CommandLineFlag::Version) showVersion();
    writeTitle();
    if (flag.kind == CommandLineFlag::Help && platform::facts().dashFlags) showLinuxHelp();
    if (arguments.empty() || flag.kind == CommandLineFlag::Help) showHelpScreen();
    if (flag.kind == CommandLineFlag::Unknown) unknownOption(flag.argument);

    resetRun();
    checkArguments(arguments);
    removeOldOutputFiles();
    warnWhereOthersMayReplaceResults();
    createReportJson(arguments);
    scanDirectories(arguments);
    if (fileCount == 0) showFinalMessage(false, 1, 1, "Fehler! Keine Dateien gefunden!");
    chooseFirstNames();
    markProtectedFiles();
    sortCatalogue();
    createOutputFiles();
    compareFiles();
    writeStatistics();
    finishOutputFiles();
    showFinalMessage(true, 0, 1, "OK!");
}
