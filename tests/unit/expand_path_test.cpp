// Path expansion by the Windows rules (with a stand-in for the current
// directory of each drive) and by the Linux rules.
#include <gtest/gtest.h>

#include "catalog/expand_path.h"

namespace {

std::string driveDirectory(char drive) {
    if (drive == 'C') return "C:\\WORK";
    if (drive == 'D') return "D:\\";
    if (drive == 'E') return "E:\\Projekte\\Alt";
    return "";  // not ready
}

TEST(ExpandWindowsPath, Table) {
    // A backslash at the end is kept, a slash there is dropped. The empty argument gives the
    // current directory with a separator behind it, "." the same without one. Surplus ".." stop at
    // the root.
    struct Case { const char* argument; const char* expanded; } cases[] = {
        {"d:\\Daten\\", "D:\\Daten\\"},
        {"d:/Daten/", "D:\\Daten"},
        {"..\\Bilder", "C:\\Bilder"},
        {".", "C:\\WORK"},
        {"..", "C:\\"},
        {"\\Temp\\.\\x", "C:\\Temp\\x"},
        {"C:\\", "C:\\"},
        {"", "C:\\WORK\\"},
        {"c:daten", "C:\\WORK\\daten"},
        {"c:", "C:\\WORK"},
        {"d:", "D:\\"},
        {"e:..\\Neu", "E:\\Projekte\\Neu"},
        {"x:", "X:\\"},
        {"x:sub", "X:\\sub"},
        {"..\\..\\..\\a", "C:\\a"},
        {"a\\\\b", "C:\\WORK\\a\\b"},
        {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir\\"},
        {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"/X", "C:\\X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandWindowsPath(c.argument, "C:\\WORK", driveDirectory), c.expanded)
            << c.argument;
}

// "D:\\" already ends in its separator, so joining a name must not add a second one.
TEST(ExpandWindowsPath, FromTheRootOfADrive) {
    EXPECT_EQ(expandWindowsPath("foto", "D:\\", driveDirectory), "D:\\foto");
    EXPECT_EQ(expandWindowsPath(".", "D:\\", driveDirectory), "D:\\");
}

TEST(ExpandPosixPath, Table) {
    // Runs of "/" shrink to one and a last "/" stays, but a backslash is an ordinary character of
    // a name here.
    struct Case { const char* argument; const char* expanded; } cases[] = {
        {"/data/", "/data/"},
        {"/data", "/data"},
        {"fotos", "/home/u/fotos"},
        {"fotos/", "/home/u/fotos/"},
        {"", "/home/u/"},
        {".", "/home/u"},
        {"..", "/home"},
        {"../../../..", "/"},
        {"/", "/"},
        {"//a///b//", "/a/b/"},
        {"/a/./b/../c", "/a/c"},
        {"a\\b", "/home/u/a\\b"},
        {"/lib", "/lib"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandPosixPath(c.argument, "/home/u"), c.expanded) << c.argument;
    EXPECT_EQ(expandPosixPath("x", "/"), "/x");
}

// Nothing is cut on the way: a long current directory or argument keeps its
// every character, so the scan can refuse it instead of scanning what a cut
// would name.
TEST(ExpandPath, LongPathsAreNeverCut) {
    // 302 characters, more than a path of 255 could hold.
    std::string deep = "/" + std::string(200, 'p') + "/" + std::string(100, 'c');
    EXPECT_EQ(expandPosixPath("..", deep), "/" + std::string(200, 'p'));
    EXPECT_EQ(expandPosixPath("x", deep), deep + "/x");
    std::string dots;
    // The dots add 240 characters that vanish again in the result. A cut at 255 before they are
    // resolved would leave "/t/a_does_not_e", another name.
    for (int i = 0; i < 120; ++i) dots += "./";
    EXPECT_EQ(expandPosixPath("/t/" + dots + "a_does_not_exist", "/"), "/t/a_does_not_exist");
    // The one character more is the "/" at the end, which outlives the dots before it.
    EXPECT_EQ(expandPosixPath(deep + "/" + dots, "/").size(), deep.size() + 1);
    std::string windowsDeep = "C:\\" + std::string(300, 'w');
    EXPECT_EQ(expandWindowsPath("..\\x", windowsDeep + "\\c", driveDirectory), windowsDeep + "\\x");
}

}  // namespace
