// The progress line's counts and wording. The callers hand in what they
// have at each step; the line is formed and drawn only when the platform
// says it is time, so a step costs a comparison or two.
#include "console/progress.h"

#include <string>

#include "platform/platform.h"
#include "text/codepage.h"

namespace {

uint32_t directoriesMet = 0;

// The comparison in hand, for the keyboard poll's redraws.
bool comparing = false;
uint64_t compareTotal = 0;
uint64_t runBefore = 0;
uint64_t runOwn = 0;
// Read from the system only when the line is drawn (it costs a system call):
// a run's first drawing takes the count its later ones measure from.
bool readCountTaken = false;
uint64_t readAtFirstDrawing = 0;
int32_t runFiles = 0;
Text runPath;
uint32_t ticks = 0;

// Digits in groups of three, as "1.234.567".
std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

// One unit for both numbers, chosen by the total, so they read side by side;
// megabytes at most, so that a long pair moves visibly.
struct Unit {
    uint64_t bytes;
    const char* name;
};

Unit unitFor(uint64_t total) {
    if (total >= uint64_t{10} << 20) return Unit{uint64_t{1} << 20, " MB"};
    if (total >= uint64_t{10} << 10) return Unit{uint64_t{1} << 10, " KB"};
    return Unit{1, " Bytes"};
}

uint32_t percent(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) return 100;
    return static_cast<uint32_t>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
}

void drawRun() {
    const uint64_t now = platform::bytesReadSoFar();
    if (!readCountTaken) readAtFirstDrawing = now;
    readCountTaken = true;
    uint64_t read = now - readAtFirstDrawing;
    if (read > runOwn) read = runOwn;
    platform::consoleProgress(
        compareProgressLine(runBefore + read, compareTotal, runFiles, runPath).view());
}

}  // namespace

Text scanProgressLine(int32_t files, uint32_t directories, const Text& path) {
    Text line(grouped(static_cast<uint64_t>(files < 0 ? 0 : files)));
    line.append(" Dateien, ");
    line.append(grouped(directories));
    line.append(directories == 1 ? " Verzeichnis: " : " Verzeichnisse: ");
    line.append(displayPath(path));
    return line;
}

Text compareProgressLine(uint64_t done, uint64_t total, int32_t files, const Text& path) {
    const Unit unit = unitFor(total);
    Text line("Verglichen: ");
    line.append(std::to_string(percent(done, total)));
    line.append(" % (");
    line.append(grouped(done / unit.bytes));
    line.append(" von ");
    line.append(grouped(total / unit.bytes));
    line.append(unit.name);
    line.append("), ");
    line.append(std::to_string(files));
    line.append(" Dateien ab ");
    line.append(displayPath(path));
    return line;
}

void resetProgress() {
    directoriesMet = 0;
    comparing = false;
}

void showScanProgress(int32_t files, bool directory, const Text& path) {
    if (directory) directoriesMet = directoriesMet + 1;
    if (platform::consoleProgressDue())
        platform::consoleProgress(scanProgressLine(files, directoriesMet, path).view());
}

void beginCompareProgress(uint64_t bytesToCompare) {
    comparing = true;
    compareTotal = bytesToCompare;
}

void showRunProgress(uint64_t bytesBefore, uint64_t runBytes, int32_t files, const Text& firstPath) {
    runBefore = bytesBefore;
    runOwn = runBytes;
    runFiles = files;
    runPath = firstPath;
    readCountTaken = false;
    if (platform::consoleProgressDue()) drawRun();
}

// Looked at on every sixteenth poll: the poll itself stays one check of the
// keyboard.
void tickProgress() {
    if (!comparing) return;
    ticks = ticks + 1;
    if ((ticks & 15u) != 0 || !platform::consoleProgressDue()) return;
    drawRun();
}

void endProgress() { comparing = false; }
