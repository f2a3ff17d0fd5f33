// Names of one file on the in-memory platform, where hard links and a
// directory's listing order are in the test's hand: whichever name the walk
// meets first, the file's entry is the name that sorts first, so neither
// the order of the arguments nor that of a listing changes a byte of any
// result file; and a file that cannot be opened is reported once, not once
// per name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/driver.h"
#include "output/output_files.h"
#include "tests/fake_platform/fake_platform.h"
#include "tests/fake_platform/whole_run.h"

namespace {

int32_t run(const std::vector<std::string>& arguments) { return fake::runToEnd(arguments); }

std::string resultFiles() { return fake::resultFilesApartFromArguments(); }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// F has the names x/a and y/z, G is x/m; one content, one time. Each run
// is one of the four orders of walk.
void makeTree() {
    fake::reset();
    fake::addFile("/data/y/z", "same content");
    fake::addLink("/data/x/a", "/data/y/z");
    fake::addFile("/data/x/m", "same content");
    fake::addFile("/data/y/b", "same content");
    fake::addLink("/data/x/c/b", "/data/y/b");
    fake::addLink("/data/y/0", "/data/y/b");
    fake::addFile("/data/x/alone", "only once");
    fake::addLink("/data/y/alone", "/data/x/alone");
}

std::string resultsOf(const std::vector<std::string>& arguments, bool reversed) {
    makeTree();
    fake::reverseListings(reversed);
    EXPECT_EQ(run(arguments), 0);
    return resultFiles();
}

TEST(NamesOfOneFile, NeitherTheArgumentsNorTheListingChangeAByte) {
    const std::string first = resultsOf({"/data/x", "/data/y"}, false);
    EXPECT_EQ(resultsOf({"/data/y", "/data/x"}, false), first);
    EXPECT_EQ(resultsOf({"/data/x", "/data/y"}, true), first);
    EXPECT_EQ(resultsOf({"/data/y", "/data/x"}, true), first);
    EXPECT_EQ(resultsOf({"/data"}, true), first);
    // Each file's entry is its first name; its further names follow in
    // path order; the original is the first file by that name.
    const std::string stamp = "  .a..  03.01.04  09:00:06  ";
    EXPECT_EQ(fake::resultFile("REPORT.TXT"),
              "---- Dateien mit gleichem Inhalt ----\r\n"
              "\r\n        12" + stamp + "/data/x/a\r\n"
              "        12= .a..  03.01.04  09:00:06  /data/y/z\r\n"
              "        12" + stamp + "/data/x/c/b\r\n"
              "        12= .a..  03.01.04  09:00:06  /data/y/0\r\n"
              "        12= .a..  03.01.04  09:00:06  /data/y/b\r\n"
              "        12" + stamp + "/data/x/m\r\n"
              "\r\n---- Statistik ----\r\n"
              "\r\nInsgesammt  Dateien       : 4\r\n"
              "            Bytes         : 45\r\n"
              "\r\nDoppelt     Dateien       : 2\r\n"
              "            Bytes         : 24\r\n");
}

// Seven snapshots of one unreadable file take one message and one key
// press; a name that cannot even be looked at is reported each time.
TEST(NamesOfOneFile, AFileThatCannotBeOpenedIsReportedOnce) {
    fake::reset();
    fake::addFile("/data/s1/secret", "no read right").openError = 13;
    for (int s = 2; s <= 7; ++s) fake::addLink("/data/s" + std::to_string(s) + "/secret", "/data/s1/secret");
    fake::File& unseen = fake::addFile("/data/s1/unseen", "no look either");
    unseen.openError = 13;
    unseen.lookFails = true;
    fake::addLink("/data/s2/unseen", "/data/s1/unseen");
    fake::addFile("/data/s1/other", "readable");
    EXPECT_EQ(run({"/data"}), 0);
    EXPECT_EQ(occurrences(fake::console(), "/secret' nicht \x94" "ffnen!"), 1u) << fake::console();
    EXPECT_EQ(occurrences(fake::console(), "/unseen' nicht \x94" "ffnen!"), 2u) << fake::console();
}

}  // namespace
