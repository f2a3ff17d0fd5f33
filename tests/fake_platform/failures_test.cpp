// Whole runs on the in-memory platform, for what real files cannot be made
// to do: a read that fails (the unhandled-error end in the scan, a file left
// out in the comparison), a result file that cannot be written, a file that
// shrinks or changes between the scan and the comparison; and names of one
// file under two devices, as an overlay mount shows them, without mounting
// one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/driver.h"
#include "compare/compare.h"
#include "console/console.h"
#include "output/output_files.h"
#include "tests/fake_platform/fake_platform.h"
#include "tests/fake_platform/whole_run.h"

namespace {

const std::string title = "\r\n***** ZWIL : Dateien mit gleichem Inhalt suchen. *****\r\n\r\n";
const std::string scan = "Lese Verzeichnisse ein und bilde Pr\x81" "fsummen....\r\n/data/\r\n";
const std::string sortAndCompare =
    "\r\nSortiere Eintr\x84ge nach Pr\x81" "fsumme und Gr\x94\xE1" "e....\r\n"
    "\r\nVergleiche Dateien mit gleicher Pr\x81" "fsumme....\r\n\r\n"
    "---- Dateien mit gleichem Inhalt ----\r\n";
const std::string reportHeader = "---- Dateien mit gleichem Inhalt ----\r\n";

// The statistics block of a run.
std::string statistics(int files, int bytes, int duplicates, int duplicateBytes) {
    return "\r\n---- Statistik ----\r\n"
           "\r\nInsgesammt  Dateien       : " + std::to_string(files) + "\r\n"
           "            Bytes         : " + std::to_string(bytes) + "\r\n"
           "\r\nDoppelt     Dateien       : " + std::to_string(duplicates) + "\r\n"
           "            Bytes         : " + std::to_string(duplicateBytes) + "\r\n";
}

// The exit code of a whole run over /data (with more arguments when given).
int32_t run(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), "/data");
    return fake::runToEnd(arguments);
}

class FakeRun : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(FakeRun, AnUndisturbedRunEndsWithOk) {
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake::console(),
              title + scan + sortAndCompare +
                  "\r\n        12  .a..  03.01.04  09:00:06  /data/a\r\n"
                  "        12  .a..  03.01.04  09:00:06  /data/b\r\n"
                  "\r\n---- Statistik ----\r\n"
                  "\r\nInsgesammt  Dateien       : 2\r\n"
                  "            Bytes         : 24\r\n"
                  "\r\nDoppelt     Dateien       : 1\r\n"
                  "            Bytes         : 12\r\n"
                  "\r\nOK!\r\n");
    for (const char* name : resultFileNames()) EXPECT_TRUE(fake::resultFileExists(name)) << name;
}

// A file smaller than /m: is left out unread, also where it cannot be read:
// no message and no key wait for a file the user asked to leave out; a
// larger file without read right still gets its message.
TEST_F(FakeRun, AFileBelowTheMinimumSizeThatCannotBeReadIsLeftOutWithoutAMessage) {
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content");
    fake::addFile("/data/small", "tiny").openError = 13;
    fake::addFile("/data/large", "large enough content").openError = 13;
    EXPECT_EQ(run({"/m:10"}), 0);
    const std::string console = fake::console();
    EXPECT_EQ(console.find("/data/small"), std::string::npos) << console;
    EXPECT_NE(console.find("/data/large"), std::string::npos) << console;
    EXPECT_NE(console.find("Insgesammt  Dateien       : 2\r\n"), std::string::npos) << console;
    const std::string json = fake::resultFile("REPORT.JSON");
    const std::size_t small = json.find("/data/small");
    ASSERT_NE(small, std::string::npos) << json;
    EXPECT_EQ(json.find("\"reason\": \"size\"", small), small + std::string("/data/small\", ").size()) << json;
}

// REPORT.JSON is one document, whole or gone: a full disk under it or under
// any other result file, at any byte, an unhandled error in the scan or in
// the comparison, a run without files. A cut JSON text must never stay.
TEST_F(FakeRun, ReportJsonIsWholeOrGone) {
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content");
    ASSERT_EQ(run(), 0);
    const std::size_t whole = fake::resultFile("REPORT.JSON").size();
    ASSERT_GT(whole, 0u);
    EXPECT_EQ(fake::resultFile("REPORT.JSON").substr(whole - 3), "}}\n");
    for (const char* full : {"REPORT.JSON", "REPORT.TXT", "DEL_DUP.BAT"}) {
        for (std::size_t capacity : {std::size_t{0}, std::size_t{40}, whole - 1}) {
            fake::reset();
            fake::addFile("/data/a", "same content");
            fake::addFile("/data/b", "same content");
            fake::limitResultFile(full, capacity, 28);
            const int code = run();
            if (code == 0) continue;  // the other file did not fill up
            EXPECT_EQ(code, 28) << full << ' ' << capacity;
            EXPECT_FALSE(fake::resultFileExists("REPORT.JSON")) << full << ' ' << capacity;
        }
    }
    fake::reset();
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content").scanReadError = 5;
    EXPECT_EQ(run(), 5);
    EXPECT_FALSE(fake::resultFileExists("REPORT.JSON"));
    fake::reset();
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content").compareReadError = 5;
    EXPECT_EQ(run(), 0);  // left out of its run, named at the document's end
    EXPECT_NE(fake::resultFile("REPORT.JSON")
                  .find("\"leftOutWhileComparing\": [\n{\"path\": \"/data/b\", \"reason\": \"unreadable\"}]"),
              std::string::npos)
        << fake::resultFile("REPORT.JSON");
}

TEST_F(FakeRun, AReadThatFailsInTheScanIsTheUnhandledErrorEnd) {
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content").scanReadError = 5;
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(fake::console(), title + scan + "Laufzeitfehler 5\r\n");
    for (const char* name : resultFileNames()) EXPECT_FALSE(fake::resultFileExists(name)) << name;
}

// A file that can no longer be read in the comparison is named and left
// out; the others are compared as usual and the run ends with "OK!".
TEST_F(FakeRun, AReadThatFailsInTheComparisonLeavesTheFileOut) {
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content").compareReadError = 13;
    fake::addFile("/data/c", "same content");
    EXPECT_EQ(run(), 0);
    const std::string warning = "\r\nWarnung! Datei nicht lesbar, \x81" "bersprungen: /data/b\r\n";
    EXPECT_EQ(fake::console(), title + scan + sortAndCompare + warning +
                                   "\r\n        12  .a..  03.01.04  09:00:06  /data/a\r\n"
                                   "        12  .a..  03.01.04  09:00:06  /data/c\r\n" +
                                   statistics(3, 36, 1, 12) + "\r\nOK!\r\n");
    EXPECT_EQ(fake::resultFile("REPORT.TXT").substr(0, reportHeader.size() + warning.size()), reportHeader + warning);
    EXPECT_EQ(fake::resultFile("DEL_DUP.BAT").find("/data/b"), std::string::npos);
}

// An original that can no longer be read in the middle of its turn takes no
// group: the member it found already takes its own turn.
TEST_F(FakeRun, AnOriginalThatGoesDuringItsTurnTakesNoGroup) {
    fake::addFile("/data/a", "same content").opensBeforeError = 1;  // its pair with b, then no more
    fake::addFile("/data/b", "same content");
    fake::addFile("/data/c", "same content");
    setComparisonMethod(ComparisonMethod::Pairwise);
    EXPECT_EQ(run(), 0);
    setComparisonMethod(ComparisonMethod::Grouped);
    EXPECT_EQ(fake::console(), title + scan + sortAndCompare +
                                   "\r\nWarnung! Datei nicht lesbar, \x81" "bersprungen: /data/a\r\n"
                                   "\r\n        12  .a..  03.01.04  09:00:06  /data/b\r\n"
                                   "        12  .a..  03.01.04  09:00:06  /data/c\r\n" +
                                   statistics(3, 36, 1, 12) + "\r\nOK!\r\n");
}

// A file listed by the scan and deleted before its open is passed over as
// if the listing had not seen it: no message, no pause.
TEST_F(FakeRun, AFileGoneBeforeItsOpenInTheScanIsPassedOver) {
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "other");
    fake::addFile("/data/c", "same content");
    static bool removed;
    removed = false;
    setStepPollObserver([](uint64_t) {
        if (!removed) fake::removeFile("/data/b");
        removed = true;
    });
    EXPECT_EQ(run(), 0);
    setStepPollObserver(nullptr);
    EXPECT_EQ(fake::console(), title + scan + sortAndCompare +
                                   "\r\n        12  .a..  03.01.04  09:00:06  /data/a\r\n"
                                   "        12  .a..  03.01.04  09:00:06  /data/c\r\n" +
                                   statistics(2, 24, 1, 12) + "\r\nOK!\r\n");
}

// A full disk under DEL_DUP.BAT: the run ends at the first line that does not
// fit, before the group's commands; the file keeps its whole header lines.
TEST_F(FakeRun, AResultFileThatCannotBeWrittenIsTheUnhandledErrorEnd) {
    const std::string header =
        "@echo.\r\n@echo Achtung! Dieser Batch l\x94scht Dateien!\r\n"
        "@echo Alle Dubletten, jedoch nicht dazugh\x94rige Originale, werden gel\x94scht.\r\n"
        "@echo.\r\n@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!\r\n"
        "@echo.\r\n@pause\r\n";
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content");
    fake::limitResultFile("DEL_DUP.BAT", header.size(), 28);
    EXPECT_EQ(run(), 28);
    EXPECT_EQ(fake::console(), title + scan + sortAndCompare + "\r\nLaufzeitfehler 28\r\n");
    EXPECT_EQ(fake::resultFile("DEL_DUP.BAT"), header);
    EXPECT_EQ(fake::resultFile("REPORT.TXT"), reportHeader + "\r\n");
}

// A full disk under DEL_DUP.BAT in the middle of a group: the console shows
// no member of the group, since the files get the whole group before the
// console gets its members (a buffered console shows nothing that a file
// lacks); REPORT.TXT, written first, has the group whole.
TEST_F(FakeRun, AResultFileFullInAGroupShowsNoMemberOfIt) {
    const std::string header =
        "@echo.\r\n@echo Achtung! Dieser Batch l\x94scht Dateien!\r\n"
        "@echo Alle Dubletten, jedoch nicht dazugh\x94rige Originale, werden gel\x94scht.\r\n"
        "@echo.\r\n@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!\r\n"
        "@echo.\r\n@pause\r\n";
    const std::string original = "\r\nrem    \"/data/a\"\r\n";
    fake::addFile("/data/a", "same content");
    fake::addFile("/data/b", "same content");
    fake::limitResultFile("DEL_DUP.BAT", header.size() + original.size(), 28);
    EXPECT_EQ(run(), 28);
    EXPECT_EQ(fake::console(), title + scan + sortAndCompare + "\r\nLaufzeitfehler 28\r\n");
    EXPECT_EQ(fake::resultFile("DEL_DUP.BAT"), header + original);
    EXPECT_NE(fake::resultFile("REPORT.TXT").find("/data/b"), std::string::npos);
}

// A file that no longer has its catalogued size is named, left out of its
// run, and the run goes on: in a pair, in a run of three (otherwise sorted
// into content classes first), as an original and as a later file, shrunk,
// grown or emptied, and with /l (a run of five is compared through prefix
// hashes otherwise). The others of the run form their group as without it.
TEST_F(FakeRun, AFileThatChangedSinceTheScanIsLeftOut) {
    const std::string content(100, 'x');
    struct Case {
        int files;
        std::string changed;  // the files changed, by their names
        std::string laterContent;
        std::vector<std::string> options;
    } cases[] = {
        {2, "b", content.substr(0, 60), {}},  {3, "c", content.substr(0, 60), {}},
        {3, "b", "", {}},                     {2, "a", content.substr(0, 60), {}},
        {3, "a", content.substr(0, 99), {}},  {3, "c", content + "x", {}},
        {5, "bd", content.substr(0, 50), {}}, {5, "ae", content + "z", {}},
        {2, "b", content.substr(0, 60), {"/l"}}, {5, "d", content.substr(0, 70), {"/l"}},
        {5, "a", content + "y", {"/l"}},      {6, "be", content.substr(0, 30), {"/l"}},
    };
    for (ComparisonMethod method : {ComparisonMethod::Grouped, ComparisonMethod::Pairwise}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.changed + " in a run of " + std::to_string(c.files) +
                         (method == ComparisonMethod::Grouped ? ", grouped" : ", pairwise"));
            fake::reset();
            setComparisonMethod(method);
            std::string group, warnings;
            for (int i = 0; i < c.files; ++i) {
                const char name = static_cast<char>('a' + i);
                fake::File& file = fake::addFile(std::string("/data/") + name, content);
                if (c.changed.find(name) == std::string::npos) {
                    group += std::string("       100  .a..  03.01.04  09:00:06  /data/") + name + "\r\n";
                    continue;
                }
                // Named in catalogue order, before the run's group.
                warnings += std::string("\r\nWarnung! Datei ver\x84ndert, \x81" "bersprungen: /data/") + name + "\r\n";
                file.changesAfterScan = true;
                file.laterContent = c.laterContent;
            }
            EXPECT_EQ(run(c.options), 0);
            setComparisonMethod(ComparisonMethod::Grouped);
            const int members = c.files - static_cast<int>(c.changed.size());
            const int duplicates = members > 1 ? members - 1 : 0;
            EXPECT_EQ(fake::console(), title + scan + sortAndCompare + warnings + (duplicates > 0 ? "\r\n" + group : "") +
                                           statistics(c.files, 100 * c.files, duplicates, 100 * duplicates) +
                                           "\r\nOK!\r\n");
            EXPECT_EQ(fake::resultFile("REPORT.TXT").substr(0, reportHeader.size() + warnings.size()),
                      reportHeader + warnings);
            for (char name : c.changed)
                EXPECT_EQ(fake::resultFile("DEL_ALL.BAT").find(std::string("/data/") + name), std::string::npos);
        }
    }
}

// A file grown since the scan whose bytes match no other file's is found by
// its size when it is opened (its bytes differ before its end is reached),
// by either comparison method, with /l as without, among two files (the
// pairwise turns) and among five (samples or prefix hashes first).
TEST_F(FakeRun, AFileGrownSinceTheScanThatMatchesNothingIsLeftOutAtItsOpen) {
    const std::string content(100, 'x');
    std::string other = content;
    other[0] = 'w', other[1] = 'y';  // the same size and byte sum
    for (ComparisonMethod method : {ComparisonMethod::Grouped, ComparisonMethod::Pairwise}) {
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"/l"}}) {
            for (int files : {2, 5}) {
                SCOPED_TRACE(std::to_string(files) + " files" + (options.empty() ? "" : ", /l") +
                             (method == ComparisonMethod::Grouped ? ", grouped" : ", pairwise"));
                fake::reset();
                setComparisonMethod(method);
                for (int i = 0; i < files; ++i) {
                    std::string mine = other;
                    mine[static_cast<std::size_t>(2 + i)] = 'v', mine[static_cast<std::size_t>(3 + files + i)] = 'z';
                    fake::addFile(std::string("/data/") + static_cast<char>('a' + i), i == 0 ? content : mine);
                }
                fake::File& grown = fake::addFile("/data/a", content);
                grown.changesAfterScan = true;
                grown.laterContent = content + "?";
                EXPECT_EQ(run(options), 0);
                setComparisonMethod(ComparisonMethod::Grouped);
                const std::string warning = "\r\nWarnung! Datei ver\x84ndert, \x81" "bersprungen: /data/a\r\n";
                EXPECT_EQ(fake::console(), title + scan + sortAndCompare + warning +
                                               statistics(files, 100 * files, 0, 0) + "\r\nOK!\r\n");
            }
        }
    }
}

// Two names of one file are never two members of one group, whether a name
// is one of the original or of another member, and whichever name comes
// first; the statistics count every file once.
TEST_F(FakeRun, NamesOfOneFileAreOneMemberAndCountedOnce) {
    const std::string content = "same content";
    const std::string line = "        12  .a..  03.01.04  09:00:06  ";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // path, the file it shows
        std::vector<std::string> group;  // "=": a further name of the member before it
    } cases[] = {
        {"the lower directory first",
         {{"/data/L/g", ""}, {"/data/L/g2", ""}, {"/data/M/g", "/data/L/g"}, {"/data/M/g2", "/data/L/g2"}},
         {"/data/L/g", "=/data/M/g", "/data/L/g2", "=/data/M/g2"}},
        {"the overlay first",
         {{"/data/A/g", "/data/L/g"}, {"/data/A/g2", "/data/L/g2"}, {"/data/L/g", ""}, {"/data/L/g2", ""}},
         {"/data/A/g", "=/data/L/g", "/data/A/g2", "=/data/L/g2"}},
        {"a name of a member between two copies",
         {{"/data/a", ""}, {"/data/b", ""}, {"/data/c", "/data/b"}, {"/data/d", ""}},
         {"/data/a", "/data/b", "=/data/c", "/data/d"}},
    };
    for (ComparisonMethod method : {ComparisonMethod::Grouped, ComparisonMethod::Pairwise}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (method == ComparisonMethod::Grouped ? ", grouped" : ", pairwise"));
            fake::reset();
            setComparisonMethod(method);
            for (const auto& file : c.files) fake::addFile(file.first, content).nameOf = file.second;
            EXPECT_EQ(run(), 0);
            // A name the overlay shows for a member is listed with "=" after it.
            std::string report = reportHeader + "\r\n";
            std::size_t n = 0;
            for (const std::string& member : c.group) {
                if (member[0] == '=') {
                    report += "        12= .a..  03.01.04  09:00:06  " + member.substr(1) + "\r\n";
                } else {
                    report += line + member + "\r\n";
                    n = n + 1;
                }
            }
            report += "\r\n---- Statistik ----\r\n"
                      "\r\nInsgesammt  Dateien       : " + std::to_string(n) + "\r\n"
                      "            Bytes         : " + std::to_string(12 * n) + "\r\n"
                      "\r\nDoppelt     Dateien       : " + std::to_string(n - 1) + "\r\n"
                      "            Bytes         : " + std::to_string(12 * (n - 1)) + "\r\n";
            EXPECT_EQ(fake::resultFile("REPORT.TXT"), report);
            // Such a name takes its member's lines: the original's are
            // kept, a duplicate's deleted with it.
            const std::string& deletes = fake::resultFile("DEL_DUP.BAT");
            for (std::size_t m = 0; m < c.group.size(); ++m) {
                if (c.group[m][0] != '=') continue;
                const std::string name = "\"" + c.group[m].substr(1) + "\"";
                const std::string expected = m == 1 ? "rem    " + name + "\r\n" : "del    " + name + " /f\r\n";
                EXPECT_NE(deletes.find(expected), std::string::npos) << expected << deletes;
            }
            // REPORT.JSON lists the names REPORT.TXT lists, each among its
            // member's names.
            const std::string& json = fake::resultFile("REPORT.JSON");
            for (const std::string& member : c.group) {
                const std::string field = "{\"path\": \"" + (member[0] == '=' ? member.substr(1) : member) + "\", ";
                EXPECT_NE(json.find(field + (member[0] == '=' ? "\"device\"" : "\"size\"")), std::string::npos)
                    << member << json;
            }
        }
    }
    setComparisonMethod(ComparisonMethod::Grouped);
}

}  // namespace
