// Every way a file leaves its run, in every way of comparing, against the
// literal console and REPORT.TXT: the size checked when the comparison opens
// a file (shrunk, grown) and when its read ends (shrunk or grown after the
// open, or after a later open: the whole-content hash of a content class),
// its identity (another file, a link at its name), a file gone, an
// open refused and a read that fails; each for the original, a later member
// and a file that matches nothing; by the pairwise turns and by the content
// classes without /l, by the pairwise turns and by the prefix hashes with
// /l. The run is five files of one checksum: four copies and a permutation
// of their bytes, of 100 bytes, of 10,000 bytes, and with /l:50 of 100 and
// 150 bytes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "console/console.h"
#include "tests/fake_platform/fake_platform.h"
#include "tests/fake_platform/whole_run.h"

namespace {

const std::string title = "\r\n***** ZWIL : Dateien mit gleichem Inhalt suchen. *****\r\n\r\n";
const std::string scan = "Lese Verzeichnisse ein und bilde Pr\x81" "fsummen....\r\n/data/\r\n";
const std::string comparing = "\r\nVergleiche Dateien mit gleicher Pr\x81" "fsumme....\r\n\r\n";
const std::string sortAndCompare =
    "\r\nSortiere Eintr\x84ge nach Pr\x81" "fsumme und Gr\x94\xE1" "e....\r\n" + comparing +
    "---- Dateien mit gleichem Inhalt ----\r\n";
const std::string reportHeader = "---- Dateien mit gleichem Inhalt ----\r\n";
const std::string ok = "\r\nOK!\r\n";

// The lines of a run's end, as written: a warning, a group, the statistics.
std::string changed(char name) {
    return std::string("\r\nWarnung! Datei ver\x84ndert, \x81" "bersprungen: /data/") + name + "\r\n";
}
std::string unreadable(char name) {
    return std::string("\r\nWarnung! Datei nicht lesbar, \x81" "bersprungen: /data/") + name + "\r\n";
}
// A group of 100-byte files; with a '+' after a name, a member of 150 bytes,
// longer than its original.
std::string group(const std::string& names) {
    std::string lines = "\r\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == '+') continue;
        const bool longer = i + 1 < names.size() && names[i + 1] == '+';
        lines += std::string(longer ? "       150+" : "       100 ") + " .a..  03.01.04  09:00:06  /data/" + names[i] + "\r\n";
    }
    return lines;
}
// A group of files of 10,000 bytes.
std::string largeGroup(const std::string& names) {
    std::string lines = "\r\n";
    for (char name : names) lines += std::string("     10000  .a..  03.01.04  09:00:06  /data/") + name + "\r\n";
    return lines;
}
std::string statistics(int bytes, int duplicates, int duplicateBytes) {
    return "\r\n---- Statistik ----\r\n"
           "\r\nInsgesammt  Dateien       : 5\r\n"
           "            Bytes         : " + std::to_string(bytes) + "\r\n"
           "\r\nDoppelt     Dateien       : " + std::to_string(duplicates) + "\r\n"
           "            Bytes         : " + std::to_string(duplicateBytes) + "\r\n";
}

// The four copies a to d and e, two of their first 50 bytes swapped: one
// checksum, one size.
const std::string copy = [] {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    return bytes;
}();
const std::string permuted = [] {
    std::string bytes = copy;
    std::swap(bytes[10], bytes[40]);
    return bytes;
}();

// With /l:50 the checksum covers the first 50 bytes: c and d, the copy and
// 50 bytes more, are in the run too. Large: the files are 10,000 bytes, more
// than their samples cover, so that a content class of three or more hashes
// their whole contents, each file opened a second time for it.
enum class Shape { OneSize, MixedLengths, Large };
Shape shape = Shape::OneSize;
std::string contentOf(char name) {
    if (shape == Shape::Large) {
        std::string large;
        while (large.size() < 10000) large += copy;
        large.resize(10000);
        if (name == 'e') std::swap(large[9000], large[9990]);
        return large;
    }
    if (name == 'e') return permuted;
    return shape == Shape::MixedLengths && (name == 'c' || name == 'd') ? copy + copy.substr(0, 50) : copy;
}

// A way of leaving a run: what is done to the file, when the comparison
// begins (changed) or as the file catalogued is set up (made).
struct Way {
    const char* what;
    std::function<void(const std::string& path, char name)> change;  // when the comparison begins
    std::function<void(fake::File& file, char name)> made;           // as the tree is made
};

const Way ways[] = {
    {"shrunk before its open", nullptr,
     [](fake::File& f, char name) { f.changesAfterScan = true, f.laterContent = contentOf(name).substr(0, 60); }},
    {"grown before its open", nullptr,
     [](fake::File& f, char name) { f.changesAfterScan = true, f.laterContent = contentOf(name) + "z"; }},
    {"shrunk after its open", nullptr,
     [](fake::File& f, char name) { f.opensBeforeChange = 0, f.laterContent = contentOf(name).substr(0, 60); }},
    {"grown after its open", nullptr,
     [](fake::File& f, char name) { f.opensBeforeChange = 0, f.laterContent = contentOf(name) + "z"; }},
    {"shrunk after its second open", nullptr,
     [](fake::File& f, char name) { f.opensBeforeChange = 1, f.laterContent = contentOf(name).substr(0, 6000); }},
    {"grown after its second open", nullptr,
     [](fake::File& f, char name) { f.opensBeforeChange = 1, f.laterContent = contentOf(name) + "z"; }},
    {"another file at its name",
     [](const std::string& path, char name) { fake::replaceFile(path, contentOf(name)); }, nullptr},
    {"a link at its name", [](const std::string& path, char) { fake::replaceByLink(path); }, nullptr},
    {"gone", [](const std::string& path, char) { fake::removeFile(path); }, nullptr},
    {"its open refused", nullptr, [](fake::File& f, char) { f.opensBeforeError = 0; }},
    {"its read failing", nullptr, [](fake::File& f, char) { f.compareReadError = 5; }},
};

struct Method {
    const char* what;
    ComparisonMethod method;
    std::vector<std::string> options;
};

const Method methods[] = {
    {"pairwise turns", ComparisonMethod::Pairwise, {}},
    {"content classes", ComparisonMethod::Grouped, {}},
    {"pairwise turns with /l", ComparisonMethod::Pairwise, {"/l"}},
    {"prefix hashes with /l", ComparisonMethod::Grouped, {"/l"}},
};

// The change made at the first step poll of the comparison, before any of
// its opens.
std::function<void()> atComparison;
void observePoll(uint64_t) {
    if (atComparison && fake::console().find(comparing) != std::string::npos) {
        atComparison();
        atComparison = nullptr;
    }
}

fake::Outcome runLeaving(const Way& way, char target, const Method& method) {
    fake::reset();
    for (char name = 'a'; name <= 'e'; ++name) {
        fake::File& file = fake::addFile(std::string("/data/") + name, contentOf(name));
        if (name == target && way.made) way.made(file, name);
    }
    atComparison = nullptr;
    if (way.change) atComparison = [&way, target] { way.change(std::string("/data/") + target, target); };
    setStepPollObserver(observePoll);
    fake::Outcome o = fake::runOverData(method.options, method.method);
    setStepPollObserver(nullptr);
    EXPECT_FALSE(atComparison) << "the comparison made no step poll";
    return o;
}

// Where the run's end is not the same for every method of its shape.
struct Case {
    const char* way;
    char target;
    // What the run writes between the report's title and its statistics, by
    // each method of the shape in turn; one for all of them.
    std::vector<std::string> ends;
};

// Five files of 100 bytes: the copies a to d and e.
const Case sameSize[] = {
    {"shrunk before its open", 'a', {changed('a') + group("bcd")}},
    {"shrunk before its open", 'b', {changed('b') + group("acd")}},
    {"shrunk before its open", 'e', {changed('e') + group("abcd")}},
    {"grown before its open", 'a', {changed('a') + group("bcd")}},
    {"grown before its open", 'b', {changed('b') + group("acd")}},
    {"grown before its open", 'e', {changed('e') + group("abcd")}},
    {"shrunk after its open", 'a', {changed('a') + group("bcd")}},
    {"shrunk after its open", 'b', {changed('b') + group("acd")}},
    {"shrunk after its open", 'e', {changed('e') + group("abcd")}},
    {"grown after its open", 'a', {changed('a') + group("bcd")}},
    {"grown after its open", 'b', {changed('b') + group("acd")}},
    // A read that ends at a difference, or at the size catalogued, does not
    // look again; the sample of a content class reads past that size.
    {"grown after its open", 'e', {group("abcd"), changed('e') + group("abcd"), group("abcd"), group("abcd")}},
    {"another file at its name", 'a', {changed('a') + group("bcd")}},
    {"another file at its name", 'b', {changed('b') + group("acd")}},
    {"another file at its name", 'e', {changed('e') + group("abcd")}},
    {"a link at its name", 'a', {changed('a') + group("bcd")}},
    {"a link at its name", 'b', {changed('b') + group("acd")}},
    {"a link at its name", 'e', {changed('e') + group("abcd")}},
    {"gone", 'a', {unreadable('a') + group("bcd")}},
    {"gone", 'b', {unreadable('b') + group("acd")}},
    {"gone", 'e', {unreadable('e') + group("abcd")}},
    {"its open refused", 'a', {unreadable('a') + group("bcd")}},
    {"its open refused", 'b', {unreadable('b') + group("acd")}},
    {"its open refused", 'e', {unreadable('e') + group("abcd")}},
    {"its read failing", 'a', {unreadable('a') + group("bcd")}},
    {"its read failing", 'b', {unreadable('b') + group("acd")}},
    {"its read failing", 'e', {unreadable('e') + group("abcd")}},
};

// With /l:50: a and b of 100 bytes, c and d of 150 that begin with them, e.
const Case mixedLengths[] = {
    {"shrunk before its open", 'a', {changed('a') + group("bc+d+")}},
    {"shrunk before its open", 'c', {changed('c') + group("abd+")}},
    {"shrunk before its open", 'e', {changed('e') + group("abc+d+")}},
    {"grown before its open", 'a', {changed('a') + group("bc+d+")}},
    {"grown before its open", 'c', {changed('c') + group("abd+")}},
    {"grown before its open", 'e', {changed('e') + group("abc+d+")}},
    {"shrunk after its open", 'a', {changed('a') + group("bc+d+")}},
    {"shrunk after its open", 'c', {changed('c') + group("abd+")}},
    {"shrunk after its open", 'e', {changed('e') + group("abc+d+")}},
    {"grown after its open", 'a', {changed('a') + group("bc+d+")}},
    {"grown after its open", 'c', {changed('c') + group("abd+")}},
    {"grown after its open", 'e', {group("abc+d+")}},
    {"another file at its name", 'a', {changed('a') + group("bc+d+")}},
    {"another file at its name", 'c', {changed('c') + group("abd+")}},
    {"another file at its name", 'e', {changed('e') + group("abc+d+")}},
    {"a link at its name", 'a', {changed('a') + group("bc+d+")}},
    {"a link at its name", 'c', {changed('c') + group("abd+")}},
    {"a link at its name", 'e', {changed('e') + group("abc+d+")}},
    {"gone", 'a', {unreadable('a') + group("bc+d+")}},
    {"gone", 'c', {unreadable('c') + group("abd+")}},
    {"gone", 'e', {unreadable('e') + group("abc+d+")}},
    {"its open refused", 'a', {unreadable('a') + group("bc+d+")}},
    {"its open refused", 'c', {unreadable('c') + group("abd+")}},
    {"its open refused", 'e', {unreadable('e') + group("abc+d+")}},
    {"its read failing", 'a', {unreadable('a') + group("bc+d+")}},
    {"its read failing", 'c', {unreadable('c') + group("abd+")}},
    {"its read failing", 'e', {unreadable('e') + group("abc+d+")}},
};

// Five files of 10,000 bytes: the copies a to d and e, which differs in its
// tail sample. A content class of a to d hashes their whole contents, each
// file opened a second time for it; the pairwise turns open a once for each
// of its pairs and every other file once.
const Case large[] = {
    {"shrunk before its open", 'a', {changed('a') + largeGroup("bcd")}},
    {"shrunk before its open", 'b', {changed('b') + largeGroup("acd")}},
    {"shrunk before its open", 'e', {changed('e') + largeGroup("abcd")}},
    {"grown before its open", 'a', {changed('a') + largeGroup("bcd")}},
    {"grown before its open", 'b', {changed('b') + largeGroup("acd")}},
    {"grown before its open", 'e', {changed('e') + largeGroup("abcd")}},
    {"shrunk after its open", 'a', {changed('a') + largeGroup("bcd")}},
    {"shrunk after its open", 'b', {changed('b') + largeGroup("acd")}},
    {"shrunk after its open", 'e', {changed('e') + largeGroup("abcd")}},
    {"grown after its open", 'a', {changed('a') + largeGroup("bcd")}},
    {"grown after its open", 'b', {changed('b') + largeGroup("acd")}},
    // Its samples end within its catalogued size: neither method looks again.
    {"grown after its open", 'e', {largeGroup("abcd")}},
    {"shrunk after its second open", 'a', {changed('a') + largeGroup("bcd")}},
    // The pairwise turns compared b once, before it changed.
    {"shrunk after its second open", 'b', {largeGroup("abcd"), changed('b') + largeGroup("acd")}},
    {"shrunk after its second open", 'e', {largeGroup("abcd")}},
    {"grown after its second open", 'a', {changed('a') + largeGroup("bcd")}},
    {"grown after its second open", 'b', {largeGroup("abcd"), changed('b') + largeGroup("acd")}},
    {"grown after its second open", 'e', {largeGroup("abcd")}},
    {"another file at its name", 'a', {changed('a') + largeGroup("bcd")}},
    {"another file at its name", 'b', {changed('b') + largeGroup("acd")}},
    {"another file at its name", 'e', {changed('e') + largeGroup("abcd")}},
    {"a link at its name", 'a', {changed('a') + largeGroup("bcd")}},
    {"a link at its name", 'b', {changed('b') + largeGroup("acd")}},
    {"a link at its name", 'e', {changed('e') + largeGroup("abcd")}},
    {"gone", 'a', {unreadable('a') + largeGroup("bcd")}},
    {"gone", 'b', {unreadable('b') + largeGroup("acd")}},
    {"gone", 'e', {unreadable('e') + largeGroup("abcd")}},
    {"its open refused", 'a', {unreadable('a') + largeGroup("bcd")}},
    {"its open refused", 'b', {unreadable('b') + largeGroup("acd")}},
    {"its open refused", 'e', {unreadable('e') + largeGroup("abcd")}},
    {"its read failing", 'a', {unreadable('a') + largeGroup("bcd")}},
    {"its read failing", 'b', {unreadable('b') + largeGroup("acd")}},
    {"its read failing", 'e', {unreadable('e') + largeGroup("abcd")}},
};

const Way& wayNamed(const std::string& what) {
    for (const Way& way : ways)
        if (what == way.what) return way;
    throw std::logic_error("no way " + what);
}

// The members a group's end lists, and their bytes beyond the original's.
void countMembers(const std::string& end, int& members, int& bytes) {
    members = 0, bytes = 0;
    for (std::size_t at = end.find(" .a..  "); at != std::string::npos; at = end.find(" .a..  ", at + 1)) {
        const std::size_t line = end.rfind('\n', at) + 1;
        members += 1, bytes += std::stoi(end.substr(line, at - line));
    }
}

void checkCases(const Case* cases, std::size_t count, const std::vector<Method>& shapeMethods, int totalBytes,
                int originalSize = 100) {
    for (std::size_t c = 0; c < count; ++c) {
        const Case& leaving = cases[c];
        for (std::size_t m = 0; m < shapeMethods.size(); ++m) {
            const Method& method = shapeMethods[m];
            SCOPED_TRACE(std::string(leaving.way) + ", " + leaving.target + ", " + method.what);
            const std::string& end = leaving.ends[leaving.ends.size() == 1 ? 0 : m];
            int members = 0, bytes = 0;
            countMembers(end, members, bytes);
            // The original is the group's first, the shortest.
            const std::string stats = statistics(totalBytes, members - 1, bytes - originalSize);
            const fake::Outcome o = runLeaving(wayNamed(leaving.way), leaving.target, method);
            EXPECT_EQ(o.exitCode, 0);
            EXPECT_EQ(fake::console(), title + scan + sortAndCompare + end + stats + ok);
            EXPECT_EQ(fake::resultFile("REPORT.TXT"), reportHeader + end + stats);
        }
    }
}

TEST(LeaveOut, EveryWayInEveryMethodOfOneSize) {
    shape = Shape::OneSize;
    checkCases(sameSize, std::size(sameSize), {std::begin(methods), std::end(methods)}, 500);
}

TEST(LeaveOut, EveryWayInEveryMethodOfMixedLengths) {
    shape = Shape::MixedLengths;
    checkCases(mixedLengths, std::size(mixedLengths),
               {{"pairwise turns with /l:50", ComparisonMethod::Pairwise, {"/l:50"}},
                {"prefix hashes with /l:50", ComparisonMethod::Grouped, {"/l:50"}}},
               600);
    shape = Shape::OneSize;
}

TEST(LeaveOut, EveryWayInTheContentClassesOfLargerFiles) {
    shape = Shape::Large;
    checkCases(large, std::size(large),
               {{"pairwise turns", ComparisonMethod::Pairwise, {}}, {"content classes", ComparisonMethod::Grouped, {}}},
               50000, 10000);
    shape = Shape::OneSize;
}

}  // namespace

