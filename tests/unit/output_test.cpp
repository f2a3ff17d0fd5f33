// The result files for a hand-made table: a group of three members found
// with /l:2048 (whose longer member DEL_DUP.BAT does not delete), totals
// beyond 32 bits, and the batch form of members whose paths cannot be
// written as commands safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/driver.h"
#include "catalog/catalogued_identity.h"
#include "catalog/file_table.h"
#include "catalog/further_names.h"
#include "output/member_lines.h"
#include "output/output_files.h"
#include "output/report_lines.h"
#include "text/codepage.h"

namespace {

// The group whose members in first..last carry markToPrint, as the
// comparison hands a turn's group along its class.
int32_t lastOfGroup = 0;
int32_t nextInGroup(int32_t i) { return i < lastOfGroup ? i + 1 : -1; }
void printGroup(int32_t first, int32_t last) {
    lastOfGroup = last;
    printGroupAlong(first, nextInGroup);
}

int32_t dosTime(int year, int month, int day, int hour, int minute, int second) {
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return static_cast<int32_t>((date << 16) | time);
}

FileEntry member(const char* path, int64_t size, uint8_t attributes, int32_t dateTime) {
    FileEntry e;
    e.path = path;
    e.size.set(size);
    e.attributes = attributes;
    e.dateTime = dateTime;
    e.checksum = 4711;
    e.marks = markMatched | markToPrint;
    return e;
}

std::string fileContent(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A plan's lines after its first line (the kind).
std::string scriptListing(const std::string& script) {
    const std::size_t magic = script.find("\nzwil-plan 2 ");
    return script.substr(script.find('\n', magic + 1) + 1);
}

std::string lines(std::initializer_list<const char*> list) {
    std::string out;
    for (const char* l : list) out += std::string(l) + "\r\n";
    return out;
}

class ResultFiles : public ::testing::Test {
protected:
    void SetUp() override {
        buildAnsiToOemTable();
        setPathsAreUtf8(false);  // these paths are Windows-1252, as Windows delivers them
        char pattern[] = "/tmp/zwil-output-XXXXXX";
        directory = mkdtemp(pattern);
        ASSERT_EQ(chdir(directory.c_str()), 0);
        resetRun();
    }
    void TearDown() override {
        ASSERT_EQ(chdir("/"), 0);
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        setPathsAreUtf8(true);
    }
    void run(const std::vector<FileEntry>& members) {
        for (const FileEntry& e : members) appendEntry(e);
        createOutputFiles();
        writeOutputHeaders();
        printGroup(0, fileCount - 1);
    }
    std::string directory;
};

TEST_F(ResultFiles, TheDocumentedGroupOfThree) {
    run({member("C:\\DATEN\\B\xDCRO.TXT", 10000, 0x20, dosTime(2004, 1, 3, 9, 0, 0)),
         member("D:\\SICHER\\B\xDCRO.TXT", 10000, 0x21, dosTime(2005, 2, 14, 14, 3, 22)),
         member("D:\\ALT\\B\xDCRO 100%.TXT", 20000, 0x26, dosTime(1999, 11, 15, 18, 45, 10))});
    writeStatistics();
    finishOutputFiles();

    EXPECT_EQ(fileContent("REPORT.TXT"),
              lines({"---- Dateien mit gleichem Inhalt ----",
                     "",
                     "     10000  .a..  03.01.04  09:00:00  C:\\DATEN\\B\x9aRO.TXT",
                     "     10000  ra..  14.02.05  14:03:22  D:\\SICHER\\B\x9aRO.TXT",
                     "     20000+ .ash  15.11.99  18:45:10  D:\\ALT\\B\x9aRO 100%.TXT",
                     "",
                     "---- Statistik ----",
                     "",
                     // a table filled by hand: the scan has counted no bytes
                     "Insgesammt  Dateien       : 3",
                     "            Bytes         : 0",
                     "",
                     "Doppelt     Dateien       : 2",
                     "            Bytes         : 30000"}));
    const std::string header = "@echo.\r\n@echo Achtung! Dieser Batch l\x94scht Dateien!\r\n";
    EXPECT_EQ(fileContent("DEL_DUP.BAT"),
              header + lines({"@echo Alle Dubletten, jedoch nicht dazugh\x94rige Originale, werden gel\x94scht.",
                              "@echo.",
                              "@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!",
                              "@echo.",
                              "@pause",
                              "",
                              "rem    \"C:\\DATEN\\B\x9aRO.TXT\"",
                              "del    \"D:\\SICHER\\B\x9aRO.TXT\" /f",
                              // longer than the original: it holds bytes the original lacks
                              "rem    \"D:\\ALT\\B\x9aRO 100%%.TXT\"",
                              "",
                              ";"}));
    EXPECT_EQ(fileContent("DEL_ALL.BAT"),
              header + lines({"@echo Alle Dubletten und dazugeh\x94rige Originale werden gel\x94scht.",
                              "@echo.",
                              "@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!",
                              "@echo.",
                              "@pause",
                              "",
                              "del    \"C:\\DATEN\\B\x9aRO.TXT\" /f",
                              "del    \"D:\\SICHER\\B\x9aRO.TXT\" /f",
                              "attrib \"D:\\ALT\\B\x9aRO 100%%.TXT\" -s -h",
                              "del    \"D:\\ALT\\B\x9aRO 100%%.TXT\" /f",
                              "",
                              ";"}));
    EXPECT_EQ(fileContent("ATT_DUP.BAT").substr(fileContent("ATT_DUP.BAT").find("@pause")),
              lines({"@pause", "", "rem    \"C:\\DATEN\\B\x9aRO.TXT\"", "attrib \"D:\\SICHER\\B\x9aRO.TXT\" +h",
                     "attrib \"D:\\ALT\\B\x9aRO 100%%.TXT\" +h", "", ";"}));
    EXPECT_EQ(fileContent("ATT_ALL.BAT").substr(fileContent("ATT_ALL.BAT").find("@pause")),
              lines({"@pause", "", "attrib \"C:\\DATEN\\B\x9aRO.TXT\" +h", "attrib \"D:\\SICHER\\B\x9aRO.TXT\" +h",
                     "attrib \"D:\\ALT\\B\x9aRO 100%%.TXT\" +h", "", ";"}));
    EXPECT_EQ(duplicateCount, 2);
    EXPECT_EQ(duplicateBytes, 30000);
}

// The scripts name each member by its bytes as stored: no code page, no
// doubled "%", a quote as '\''; then its device and inode and, here unknown
// ("-": these paths are under no walked directory), its directory's
// physical path and identity. The
// longer member stays in DEL_DUP.SH.
TEST_F(ResultFiles, ScriptsNameTheMembersByTheirBytes) {
    std::vector<FileEntry> members = {member("C:\\DATEN\\B\xDCRO.TXT", 10000, 0x20, 0),
                                      member("D:\\SICHER\\it's B\xDCRO.TXT", 10000, 0x21, 0),
                                      member("D:\\ALT\\B\xDCRO 100%.TXT", 20000, 0x26, 0)};
    for (std::size_t i = 0; i < members.size(); ++i) setCataloguedIdentity(members[i], platform::FileIdentity{1, 11 + i});
    run(members);
    finishOutputFiles();
    auto listing = [](const std::string& script) { return scriptListing(script); };
    EXPECT_EQ(listing(fileContent("DEL_DUP.SH")),
              "\noriginal 'C:\\DATEN\\B\xDCRO.TXT' 1:11 - -\n"
              "loesche 'D:\\SICHER\\it'\\''s B\xDCRO.TXT' 1:12 - -\n"
              "behalte 'D:\\ALT\\B\xDCRO 100%.TXT' 1:13 - -\n");
    EXPECT_EQ(listing(fileContent("DEL_ALL.SH")),
              "\noriginal 'C:\\DATEN\\B\xDCRO.TXT' 1:11 - -\n"
              "loesche 'D:\\SICHER\\it'\\''s B\xDCRO.TXT' 1:12 - -\n"
              "loesche_laengere 'D:\\ALT\\B\xDCRO 100%.TXT' 1:13 - -\n"
              "loesche_original 'C:\\DATEN\\B\xDCRO.TXT' 1:11 - -\n");
}

// A duplicate is a file: every name of it is deleted, or no byte is freed,
// and every name of an original is kept where the original is. The report
// lists a further name after its member, with "=" where a longer member has
// "+", and the statistics count the file once. An empty file is listed in
// the report and hidden by the ATT files, but never deleted.
TEST_F(ResultFiles, EveryNameOfAFileTakesItsMembersPartAndNoEmptyFileIsDeleted) {
    FileEntry original = member("C:\\A\\X", 5, 0x20, 0);
    FileEntry duplicate = member("C:\\A\\Y", 5, 0x20, 0);
    setCataloguedIdentity(original, platform::FileIdentity{1, 21});
    setCataloguedIdentity(duplicate, platform::FileIdentity{1, 22});
    auto name = [](const char* path, uint64_t inode, uint8_t attributes) {
        FileEntry n = member(path, 0, attributes, 0);
        setCataloguedIdentity(n, platform::FileIdentity{1, inode});
        return n;
    };
    addFurtherName(original, name("C:\\B\\X", 21, 0x20));
    addFurtherName(duplicate, name("C:\\B\\Y", 22, 0x20));
    addFurtherName(duplicate, name("C:\\C\\.Y", 22, 0x22));
    addFurtherName(original, name("C:\\C\\X", 99, 0x20));  // another file's, by a hash of one path
    run({original, duplicate});
    appendEntry(name("C:\\E\\EMPTY", 31, 0x20));
    appendEntry(name("C:\\F\\EMPTY", 32, 0x20));
    printGroup(2, 3);
    writeStatistics();
    finishOutputFiles();
    EXPECT_EQ(duplicateCount, 2);
    EXPECT_EQ(duplicateBytes, 5);
    const std::string report = fileContent("REPORT.TXT");
    EXPECT_EQ(report.substr(0, report.find("\r\n---- Statistik")),
              lines({"---- Dateien mit gleichem Inhalt ----",
                     "",
                     "         5  .a..  00.00.80  00:00:00  C:\\A\\X",
                     "         5= .a..  00.00.80  00:00:00  C:\\B\\X",
                     "         5  .a..  00.00.80  00:00:00  C:\\A\\Y",
                     "         5= .a..  00.00.80  00:00:00  C:\\B\\Y",
                     "         5= .a.h  00.00.80  00:00:00  C:\\C\\.Y",
                     "",
                     "         0  .a..  00.00.80  00:00:00  C:\\E\\EMPTY",
                     "         0  .a..  00.00.80  00:00:00  C:\\F\\EMPTY"}));
    auto group = [](const std::string& batch) {
        std::size_t start = batch.find("@pause\r\n") + 8;
        return batch.substr(start, batch.rfind("\r\n;\r\n") - start);
    };
    EXPECT_EQ(group(fileContent("DEL_DUP.BAT")),
              lines({"", "rem    \"C:\\A\\X\"", "rem    \"C:\\B\\X\"",
                     "del    \"C:\\A\\Y\" /f", "del    \"C:\\B\\Y\" /f",
                     "attrib \"C:\\C\\.Y\" -s -h", "del    \"C:\\C\\.Y\" /f",
                     "", "rem    \"C:\\E\\EMPTY\"", "rem    \"C:\\F\\EMPTY\""}));
    EXPECT_EQ(group(fileContent("DEL_ALL.BAT")),
              lines({"", "del    \"C:\\A\\X\" /f", "del    \"C:\\B\\X\" /f",
                     "del    \"C:\\A\\Y\" /f", "del    \"C:\\B\\Y\" /f",
                     "attrib \"C:\\C\\.Y\" -s -h", "del    \"C:\\C\\.Y\" /f",
                     "", "rem    \"C:\\E\\EMPTY\"", "rem    \"C:\\F\\EMPTY\""}));
    EXPECT_EQ(group(fileContent("ATT_DUP.BAT")),
              lines({"", "rem    \"C:\\A\\X\"", "rem    \"C:\\B\\X\"",
                     "attrib \"C:\\A\\Y\" +h", "attrib \"C:\\B\\Y\" +h", "attrib \"C:\\C\\.Y\" +h",
                     "", "rem    \"C:\\E\\EMPTY\"", "attrib \"C:\\F\\EMPTY\" +h"}));
    EXPECT_EQ(group(fileContent("ATT_ALL.BAT")),
              lines({"", "attrib \"C:\\A\\X\" +h", "attrib \"C:\\B\\X\" +h",
                     "attrib \"C:\\A\\Y\" +h", "attrib \"C:\\B\\Y\" +h", "attrib \"C:\\C\\.Y\" +h",
                     "", "attrib \"C:\\E\\EMPTY\" +h", "attrib \"C:\\F\\EMPTY\" +h"}));
    EXPECT_EQ(scriptListing(fileContent("DEL_DUP.SH")),
              "\noriginal 'C:\\A\\X' 1:21 - -\nbehalte 'C:\\B\\X' 1:21 - -\n"
              "loesche 'C:\\A\\Y' 1:22 - -\nloesche 'C:\\B\\Y' 1:22 - -\nloesche 'C:\\C\\.Y' 1:22 - -\n"
              "\nbehalte 'C:\\E\\EMPTY' 1:31 - -\nbehalte 'C:\\F\\EMPTY' 1:32 - -\n");
    EXPECT_EQ(scriptListing(fileContent("DEL_ALL.SH")),
              "\noriginal 'C:\\A\\X' 1:21 - -\n"
              "loesche 'C:\\A\\Y' 1:22 - -\nloesche 'C:\\B\\Y' 1:22 - -\nloesche 'C:\\C\\.Y' 1:22 - -\n"
              "loesche_original 'C:\\A\\X' 1:21 - -\nloesche_original 'C:\\B\\X' 1:21 - -\n"
              "\nbehalte 'C:\\E\\EMPTY' 1:31 - -\nbehalte 'C:\\F\\EMPTY' 1:32 - -\n");
    // LINK_DUP.SH links what DEL_DUP.SH deletes, every name of it.
    EXPECT_EQ(scriptListing(fileContent("LINK_DUP.SH")),
              "\noriginal 'C:\\A\\X' 1:21 - -\nbehalte 'C:\\B\\X' 1:21 - -\n"
              "verlinke 'C:\\A\\Y' 1:22 - -\nverlinke 'C:\\B\\Y' 1:22 - -\nverlinke 'C:\\C\\.Y' 1:22 - -\n"
              "\nbehalte 'C:\\E\\EMPTY' 1:31 - -\nbehalte 'C:\\F\\EMPTY' 1:32 - -\n");
}

TEST_F(ResultFiles, TotalsBeyond32BitsArePrintedWhole) {
    const int64_t three = 3000000000;
    run({member("/a", three, 0x20, 0), member("/b", three, 0x20, 0), member("/c", three, 0x20, 0)});
    finishOutputFiles();
    EXPECT_EQ(duplicateBytes, 2 * three);
    std::string statistics;
    for (const Text& line : statisticsLines({fileCount, 3 * three, duplicateCount, duplicateBytes}))
        statistics += line.str() + "\r\n";
    EXPECT_EQ(statistics,
              lines({"",
                     "---- Statistik ----",
                     "",
                     "Insgesammt  Dateien       : 3",
                     "            Bytes         : 9000000000",
                     "",
                     "Doppelt     Dateien       : 2",
                     "            Bytes         : 6000000000"}));
}

TEST_F(ResultFiles, PrintGroupWithoutMarksWritesNothing) {
    FileEntry unmarked = member("C:\\a", 1, 0x20, 0);
    unmarked.marks = markMatched;
    run({unmarked, unmarked});
    finishOutputFiles();
    EXPECT_EQ(fileContent("REPORT.TXT"), lines({"---- Dateien mit gleichem Inhalt ----"}));
    EXPECT_EQ(duplicateCount, 0);
}

TEST(ReportLine, Columns) {
    buildAnsiToOemTable();
    setPathsAreUtf8(false);
    struct Case { int64_t size, original; uint8_t attributes; int32_t dateTime; const char* line; } cases[] = {
        {1234567890, 1234567890, 0x04, 0, "1234567890  ..s.  00.00.80  00:00:00  C:\\x"},
        {4294967295, 5, 0x02, 0x00210000, "4294967295+ ...h  01.01.80  00:00:00  C:\\x"},
        // Sizes are printed whole: eleven digits and more shift the line.
        {4294967296 + 20, 4294967296 + 20, 0x00, 0, "4294967316  ....  00.00.80  00:00:00  C:\\x"},
        {PackedSize::largest, 0, 0x00, 0, "281474976710655+ ....  00.00.80  00:00:00  C:\\x"},
        {20, 4294967296 + 20, 0x00, 0, "        20+ ....  00.00.80  00:00:00  C:\\x"},
        // 2107-12-31 23:59:58, the last packed time
        {0, 0, 0x20, static_cast<int32_t>(0xFF9FBF7D), "         0  .a..  31.12.07  23:59:58  C:\\x"},
    };
    for (const Case& c : cases) {
        FileEntry e = member("C:\\x", c.size, c.attributes, c.dateTime);
        EXPECT_EQ(reportLine(e, c.original).str(), c.line);
    }
    FileEntry e = member("", 1, 0x20, 0);
    e.path = Text(std::string(250, 'x'));
    EXPECT_EQ(reportLine(e, 1).size(), 255u);
    setPathsAreUtf8(true);
}

TEST(BatchMember, UnsafePathsBecomeRemarks) {
    buildAnsiToOemTable();
    setPathsAreUtf8(true);
    struct Case { std::string path; bool safe; const char* oem; } cases[] = {
        {"/d/plain.txt", true, "/d/plain.txt"},
        {"/d/100%.txt", true, "/d/100%%.txt"},
        {"/d/a\" & del x \".txt", false, "/d/a\" & del x \".txt"},
        {"/d/new\nline", false, "/d/new_line"},
        {"/d/euro\xE2\x82\xAC", false, "/d/euro_"},
        {"/d/real_underscore", true, "/d/real_underscore"},
        {"/" + std::string(239, 'x'), true, nullptr},   // hide and delete: 8 + 240 + 4 = 252
        {"/" + std::string(243, 'x'), false, nullptr},  // 8 + 244 + 4 = 256
        {"/" + std::string(118, '%'), true, nullptr},   // doubled: 8 + 237 + 4 = 249
    };
    for (const Case& c : cases) {
        FileEntry e = member("", 1, 0x20, 0);
        e.path = Text(c.path);
        BatchMember m = batchMember(e);
        EXPECT_EQ(m.safe, c.safe) << c.path;
        if (c.oem != nullptr) {
            EXPECT_EQ(m.oemPath.str(), c.oem);
        }
    }
    FileEntry hidden = member("", 1, 0x22, 0);
    hidden.path = Text("/" + std::string(239, 'x'));  // unprotect: 8 + 240 + 7 = 255
    EXPECT_TRUE(batchMember(hidden).safe);
    hidden.path = Text("/" + std::string(240, 'x'));
    EXPECT_FALSE(batchMember(hidden).safe);
    FileEntry percent = member("", 1, 0x20, 0);
    percent.path = Text("/" + std::string(122, '%'));  // doubled 244: 8 + 245 + 4 = 257
    EXPECT_FALSE(batchMember(percent).safe);
}

// A Windows name that CP850 cannot spell is shown with "_", and a batch line
// with that "_" could name another file: only the remark.
TEST(BatchMember, WindowsNamesCp850CannotSpellBecomeRemarks) {
    buildAnsiToOemTable();
    setPathsAreUtf8(false);
    struct Case { std::string path; bool safe; const char* oem; } cases[] = {
        {"C:\\d\\\xDC.txt", true, "C:\\d\\\x9A.txt"},                      // Ü
        {"C:\\d\\\x01\xE6\x97\xA5.txt", false, "C:\\d\\_.txt"},            // 日
        {"C:\\d\\100%\x01\xF0\x9F\x98\x80", false, "C:\\d\\100%%_"},     // 😀
        {"C:\\d\\euro\x80", false, "C:\\d\\euro_"},
    };
    for (const Case& c : cases) {
        FileEntry e = member("", 1, 0x20, 0);
        e.path = Text(c.path);
        BatchMember m = batchMember(e);
        EXPECT_EQ(m.safe, c.safe) << c.path;
        EXPECT_EQ(m.oemPath.str(), c.oem) << c.path;
        EXPECT_EQ(batchLine(BatchCommand::Remark, m.oemPath).str(),
                  std::string("rem    \"") + c.oem + "\"");
    }
    setPathsAreUtf8(true);
}

// What the command interpreter reads as the path of a batch line: the text
// between the quotes with every "%%" read as one "%"; a lone "%" would start
// a variable, so it makes the command name something else ("" here).
std::string pathNamedBy(const Text& line) {
    std::string_view v = line.view();
    std::size_t open = v.find('"');
    std::size_t close = v.rfind('"');
    if (open == std::string_view::npos || close == open) return "";
    std::string named;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (v[i] == '%') {
            if (i + 1 >= close || v[i + 1] != '%') return "";
            ++i;
        }
        named += v[i];
    }
    return named;
}

// Long names of "%", umlauts and letters: every command line written names
// exactly the member's CP850 path, and a member whose longest line would pass
// 255 bytes (as written: CP850, "%" doubled) gets the remark instead.
TEST(BatchMember, LongNamesOfPercentSignsAndUmlautsNeverNameAnotherFile) {
    buildAnsiToOemTable();
    setPathsAreUtf8(true);
    std::mt19937 random(20261222);
    std::vector<std::string> paths;
    // A name of "%", 118 "ä" and "%xyz": its UTF-8 form doubled and cut at
    // 255 would end in "%%x", the name of another file.
    std::string decoy = "/t/%";
    for (int i = 0; i < 118; ++i) decoy += "\xC3\xA4";
    decoy += "%xyz";
    paths.push_back(decoy.substr(0, 255));
    for (int n = 0; n < 20000; ++n) {
        std::string path = "/d/";
        std::size_t length = 100 + random() % 156;
        unsigned percentShare = static_cast<unsigned>(random() % 10);  // from no "%" to almost only "%"
        while (path.size() < length) {
            unsigned pick = static_cast<unsigned>(random() % 10);
            if (pick < percentShare) path += '%';
            else if (pick % 3 == 0) path += "\xC3\xA4";  // ä
            else if (pick % 3 == 1) path += "\xC3\xBC";  // ü
            else path += 'x';
        }
        if (path.size() > 255) path.resize(path.size() - 2);  // never a cut umlaut
        paths.push_back(path);
    }
    int remarks = 0;
    for (const std::string& path : paths) {
        FileEntry e = member("", 1, random() % 2 ? 0x22 : 0x20, 0);
        e.path = Text(path);
        ASSERT_EQ(e.path.size(), path.size());
        BatchMember m = batchMember(e);
        std::string oem = utf8ToOem(e.path).str();
        std::size_t written = oem.size() + static_cast<std::size_t>(std::count(oem.begin(), oem.end(), '%'));
        std::size_t longest = 8 + written + (m.needsUnprotect ? 7 : 4);
        EXPECT_EQ(m.safe, longest <= 255) << path;
        if (!m.safe) {
            ++remarks;
            EXPECT_EQ(batchLine(BatchCommand::Remark, m.oemPath).view().substr(0, 8), "rem    \"");
            continue;
        }
        for (BatchCommand c : {BatchCommand::Hide, BatchCommand::Unprotect, BatchCommand::Delete}) {
            if (c == BatchCommand::Unprotect && !m.needsUnprotect) continue;
            Text line = batchLine(c, m.oemPath);
            EXPECT_LE(line.size(), 255u) << path;
            EXPECT_EQ(line.view().back(), c == BatchCommand::Delete ? 'f' : 'h') << path;
            EXPECT_EQ(pathNamedBy(line), oem) << path;
        }
    }
    EXPECT_GT(remarks, 1000);
    EXPECT_LT(remarks, 19000);
}

}  // namespace

namespace {

// The whole table of result file × member role → line, as every result
// file reads it.
TEST(MemberLines, TheWholeTable) {
    const std::string expected =
        "unsicherer Name | REPORT.TXT: Zeile | ATT_ALL.BAT: rem | ATT_DUP.BAT: rem | DEL_ALL.BAT: rem | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: (entf\x84llt) | DEL_DUP.SH: (entf\x84llt) | LINK_DUP.SH: (entf\x84llt) | CLONE_DUP.SH: (entf\x84llt)\n"
        "gesch\x81tztes Original | REPORT.TXT: Zeile | ATT_ALL.BAT: rem | ATT_DUP.BAT: rem | DEL_ALL.BAT: rem | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: original | DEL_DUP.SH: original | LINK_DUP.SH: original | CLONE_DUP.SH: original\n"
        "weiterer Name, gesch\x81tzt | REPORT.TXT: Zeile | ATT_ALL.BAT: rem | ATT_DUP.BAT: rem | DEL_ALL.BAT: rem | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: - | DEL_DUP.SH: behalte | LINK_DUP.SH: behalte | CLONE_DUP.SH: behalte\n"
        "gesch\x81tzt | REPORT.TXT: Zeile | ATT_ALL.BAT: rem | ATT_DUP.BAT: rem | DEL_ALL.BAT: rem | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: geschuetzt | DEL_DUP.SH: geschuetzt | LINK_DUP.SH: geschuetzt | "
        "CLONE_DUP.SH: geschuetzt\n"
        "leeres Original | REPORT.TXT: Zeile | ATT_ALL.BAT: attrib +h | ATT_DUP.BAT: rem | DEL_ALL.BAT: rem | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: behalte | DEL_DUP.SH: behalte | LINK_DUP.SH: behalte | CLONE_DUP.SH: behalte\n"
        "Original | REPORT.TXT: Zeile | ATT_ALL.BAT: attrib +h | ATT_DUP.BAT: rem | DEL_ALL.BAT: del | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: original | DEL_DUP.SH: original | LINK_DUP.SH: original | CLONE_DUP.SH: original\n"
        "weiterer Name | REPORT.TXT: Zeile | ATT_ALL.BAT: attrib +h | ATT_DUP.BAT: rem | DEL_ALL.BAT: del | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: - | DEL_DUP.SH: behalte | LINK_DUP.SH: behalte | CLONE_DUP.SH: behalte\n"
        "leer | REPORT.TXT: Zeile | ATT_ALL.BAT: attrib +h | ATT_DUP.BAT: attrib +h | DEL_ALL.BAT: rem | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: behalte | DEL_DUP.SH: behalte | LINK_DUP.SH: behalte | CLONE_DUP.SH: behalte\n"
        "l\x84nger | REPORT.TXT: Zeile | ATT_ALL.BAT: attrib +h | ATT_DUP.BAT: attrib +h | DEL_ALL.BAT: del | "
        "DEL_DUP.BAT: rem | DEL_ALL.SH: loesche_laengere | DEL_DUP.SH: behalte | LINK_DUP.SH: behalte | CLONE_DUP.SH: behalte\n"
        "Dublette | REPORT.TXT: Zeile | ATT_ALL.BAT: attrib +h | ATT_DUP.BAT: attrib +h | DEL_ALL.BAT: del | "
        "DEL_DUP.BAT: del | DEL_ALL.SH: loesche | DEL_DUP.SH: loesche | LINK_DUP.SH: verlinke | CLONE_DUP.SH: teile\n"
        // After the group: DEL_ALL.SH deletes the original's names once a
        // duplicate confirmed it, and keeps a protected original's as
        // protected.
        "gesch\x81tztes Original, nach der Gruppe | REPORT.TXT: - | ATT_ALL.BAT: - | ATT_DUP.BAT: - | "
        "DEL_ALL.BAT: - | DEL_DUP.BAT: - | DEL_ALL.SH: geschuetzt | DEL_DUP.SH: - | LINK_DUP.SH: - | CLONE_DUP.SH: -\n"
        "Original, nach der Gruppe | REPORT.TXT: - | ATT_ALL.BAT: - | ATT_DUP.BAT: - | "
        "DEL_ALL.BAT: - | DEL_DUP.BAT: - | DEL_ALL.SH: loesche_original | DEL_DUP.SH: - | LINK_DUP.SH: - | "
        "CLONE_DUP.SH: -\n";
    EXPECT_EQ(memberLineTable(), expected);
    // Every result file of this platform has its column, and only a
    // protected file's original keeps its place as the scripts' reference.
    // (REPORT.JSON has no lines of a member: it writes each member whole.)
    for (const char* name : resultFileNames()) {
        if (std::string(name) != "REPORT.JSON") {
            EXPECT_GE(memberLineColumn(name), 0) << name;
        }
    }
    const int deleteAll = memberLineColumn("DEL_ALL.SH");
    EXPECT_EQ(lineAfterGroup(deleteAll, MemberRole::Original), MemberLine::ScriptDeleteOriginal);
    EXPECT_EQ(lineAfterGroup(deleteAll, MemberRole::ProtectedOriginal), MemberLine::ScriptProtected);
    EXPECT_EQ(lineAfterGroup(deleteAll, MemberRole::EmptyOriginal), MemberLine::NoLine);
}

// A name takes the first role that fits: unsafe (batch files only), then
// protected, then empty, then what it is in its group.
TEST(MemberLines, TheRoleOfAName) {
    using R = MemberRole;
    struct Case { MemberFacts facts; R batch; R script; } cases[] = {
        {{true, false, false, false, false, false}, R::Original, R::Original},
        {{true, true, false, false, false, false}, R::FurtherName, R::FurtherName},
        {{true, false, true, false, false, true}, R::Unsafe, R::ProtectedOriginal},
        {{true, true, true, false, false, false}, R::ProtectedFurtherName, R::ProtectedFurtherName},
        {{true, false, true, true, false, false}, R::ProtectedOriginal, R::ProtectedOriginal},
        {{true, false, false, true, false, false}, R::EmptyOriginal, R::EmptyOriginal},
        {{true, true, false, true, false, false}, R::EmptyOriginal, R::EmptyOriginal},
        {{false, false, true, true, true, false}, R::Protected, R::Protected},
        {{false, true, false, true, false, false}, R::Empty, R::Empty},
        {{false, false, false, false, true, false}, R::Longer, R::Longer},
        {{false, true, false, false, false, true}, R::Unsafe, R::Duplicate},
        {{false, false, false, false, false, false}, R::Duplicate, R::Duplicate},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(memberRole(cases[i].facts, true), cases[i].batch) << i;
        EXPECT_EQ(memberRole(cases[i].facts, false), cases[i].script) << i;
    }
}

}  // namespace
