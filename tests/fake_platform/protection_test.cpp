// Directories the user protects with /o: (or --keep=), on the in-memory
// platform: their files are the originals wherever they can be, and no
// result file hides, deletes or links one, whatever the paths and times say.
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

// The lines of a script from its first group on (its functions before).
std::string scriptGroups(const std::string& script) {
    const std::size_t at = script.find("\n\noriginal ");
    const std::size_t end = script.rfind("\nexec 3<&-");
    return at == std::string::npos ? std::string() : script.substr(at + 2, end - at - 2);
}

const std::string stamp = "  .a..  03.01.04  09:00:06  ";

// A home directory and a backup of it: the first snapshot a copy, the
// second hard links of the first (as rsnapshot makes them). The backup's
// paths sort first and every time is the same.
void makeSnapshots() {
    fake::reset();
    for (const char* name : {"a", "b"}) {
        fake::addFile(std::string("/data/home/") + name, std::string("content of ") + name);
        fake::addFile(std::string("/data/backup/s1/") + name, std::string("content of ") + name);
        fake::addLink(std::string("/data/backup/s2/") + name, std::string("/data/backup/s1/") + name);
    }
}

TEST(Protection, TheFilesOfAProtectedDirectoryAreOriginalsAndKept) {
    makeSnapshots();
    ASSERT_EQ(run({"/o:/data/home", "/data/backup"}), 0);
    const std::string results = resultFiles();
    EXPECT_EQ(fake::resultFile("REPORT.TXT"),
              "---- Dateien mit gleichem Inhalt ----\r\n"
              "\r\n        12" + stamp + "/data/home/a\r\n"
              "        12" + stamp + "/data/backup/s1/a\r\n"
              "        12= .a..  03.01.04  09:00:06  /data/backup/s2/a\r\n"
              "\r\n        12" + stamp + "/data/home/b\r\n"
              "        12" + stamp + "/data/backup/s1/b\r\n"
              "        12= .a..  03.01.04  09:00:06  /data/backup/s2/b\r\n"
              "\r\n---- Statistik ----\r\n"
              "\r\nInsgesammt  Dateien       : 4\r\n"
              "            Bytes         : 48\r\n"
              "\r\nDoppelt     Dateien       : 2\r\n"
              "            Bytes         : 24\r\n");
    for (const char* batch : {"ATT_ALL.BAT", "ATT_DUP.BAT", "DEL_ALL.BAT", "DEL_DUP.BAT"}) {
        const std::string& text = fake::resultFile(batch);
        EXPECT_NE(text.find("rem    \"/data/home/a\"\r\n"), std::string::npos) << batch;
        EXPECT_EQ(text.find("\"/data/home/a\" "), std::string::npos) << batch;  // no command names it
    }
    EXPECT_NE(fake::resultFile("DEL_DUP.BAT").find("del    \"/data/backup/s2/b\" /f\r\n"), std::string::npos);
    EXPECT_EQ(scriptGroups(fake::resultFile("DEL_ALL.SH")),
              "original '/data/home/a' 1:1 '/data/home' 1:103\n"
              "loesche '/data/backup/s1/a' 1:2 '/data/backup/s1' 1:105\n"
              "loesche '/data/backup/s2/a' 1:2 '/data/backup/s2' 1:106\n"
              "geschuetzt '/data/home/a' 1:1 '/data/home' 1:103\n"
              "\n"
              "original '/data/home/b' 1:4 '/data/home' 1:103\n"
              "loesche '/data/backup/s1/b' 1:5 '/data/backup/s1' 1:105\n"
              "loesche '/data/backup/s2/b' 1:5 '/data/backup/s2' 1:106\n"
              "geschuetzt '/data/home/b' 1:4 '/data/home' 1:103\n");
    EXPECT_NE(fake::resultFile("LINK_DUP.SH").find("verlinke '/data/backup/s2/b' 1:5 '/data/backup/s2' 1:106\n"),
              std::string::npos);
    // The place of the option among the arguments changes no result file,
    // and --keep= is the same option.
    makeSnapshots();
    ASSERT_EQ(run({"/data/backup", "--keep=/data/home"}), 0);
    EXPECT_EQ(resultFiles(), results);
    // Unprotected, the backup's paths make its copies the originals.
    makeSnapshots();
    ASSERT_EQ(run({"/data/home", "/data/backup"}), 0);
    EXPECT_EQ(fake::resultFile("REPORT.TXT").find("\r\n\r\n        12" + stamp + "/data/backup/s1/a\r\n"),
              std::string("---- Dateien mit gleichem Inhalt ----").size());
}

// With /l the original is the first protected member of the group's
// shortest size; a group of protected files only is still listed, each a
// remark and kept.
TEST(Protection, TheShortestProtectedMemberWithSlashL) {
    fake::reset();
    fake::addFile("/data/a/short", "abc");
    fake::addFile("/data/b/short", "abc");
    fake::addFile("/data/b/long", "abcdef");
    fake::addFile("/data/b/x", "both kept");
    fake::addFile("/data/b/y", "both kept");
    ASSERT_EQ(run({"/l:3", "/data/a", "/O:/data/b"}), 0);
    EXPECT_EQ(fake::resultFile("REPORT.TXT"),
              "---- Dateien mit gleichem Inhalt ----\r\n"
              "\r\n         3" + stamp + "/data/b/short\r\n"
              "         3" + stamp + "/data/a/short\r\n"
              "         6+ .a..  03.01.04  09:00:06  /data/b/long\r\n"
              "\r\n         9" + stamp + "/data/b/x\r\n"
              "         9" + stamp + "/data/b/y\r\n"
              "\r\n---- Statistik ----\r\n"
              "\r\nInsgesammt  Dateien       : 5\r\n"
              "            Bytes         : 30\r\n"
              "\r\nDoppelt     Dateien       : 3\r\n"
              "            Bytes         : 18\r\n");
    const std::string& deleteAll = fake::resultFile("DEL_ALL.BAT");
    EXPECT_NE(deleteAll.find("\r\nrem    \"/data/b/short\"\r\n"
                             "del    \"/data/a/short\" /f\r\n"
                             "rem    \"/data/b/long\"\r\n"), std::string::npos) << deleteAll;
    EXPECT_NE(deleteAll.find("\r\nrem    \"/data/b/x\"\r\nrem    \"/data/b/y\"\r\n"), std::string::npos);
    EXPECT_EQ(scriptGroups(fake::resultFile("DEL_ALL.SH")),
              "original '/data/b/short' 1:2 '/data/b' 1:104\n"
              "loesche '/data/a/short' 1:1 '/data/a' 1:103\n"
              "geschuetzt '/data/b/long' 1:3 '/data/b' 1:104\n"
              "geschuetzt '/data/b/short' 1:2 '/data/b' 1:104\n"
              "\n"
              "original '/data/b/x' 1:4 '/data/b' 1:104\n"
              "geschuetzt '/data/b/y' 1:5 '/data/b' 1:104\n"
              "geschuetzt '/data/b/x' 1:4 '/data/b' 1:104\n");
}

// A /o: directory that is missing or no directory ends the run before the
// scan, in the option pass: the first bad option on the command line wins.
TEST(Protection, AMissingDirectoryEndsTheRunBeforeTheScan) {
    const std::string title = "\r\n***** ZWIL : Dateien mit gleichem Inhalt suchen. *****\r\n\r\n";
    struct Case { std::vector<std::string> arguments; std::string line; } cases[] = {
        {{"/data", "/o:/data/nothing"}, "Fehler! Verzeichnis '/data/nothing' nicht gefunden!"},
        {{"/o:/data/a/file", "/data"}, "Fehler! Verzeichnis '/data/a/file' nicht gefunden!"},
        {{"--keep=nothing/../x", "/data"}, "Fehler! Verzeichnis '/home/zwil/x' nicht gefunden!"},
        {{"/o:/data/a\x01" "b", "/l:0"}, "Fehler! Verzeichnis '/data/a_b' nicht gefunden!"},
        {{"/l:0", "/o:/data/nothing"}, "Fehler! Der Wert /l:<x> muss im Bereich 1 bis 30000 liegen."},
        {{"/m:zu", "/o:/data/nothing"},
         "Fehler! Der Wert /m:<Gr\x94\xE1" "e> muss eine Zahl von Bytes sein, auch mit k, M oder G."},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::addFile("/data/a/file", "content");
        EXPECT_EQ(run(c.arguments), 1) << c.line;
        EXPECT_EQ(fake::console().substr(0, title.size() + c.line.size() + 2), title + c.line + "\r\n");
        for (const char* name : resultFileNames()) EXPECT_FALSE(fake::resultFileExists(name)) << name;
    }
}

}  // namespace
