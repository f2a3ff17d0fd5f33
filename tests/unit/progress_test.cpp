// The progress line's wording: the counts grouped by thousands, one unit for
// both byte counts chosen by the total, the share in whole percent.
#include <gtest/gtest.h>

#include <string>

#include "console/progress.h"
#include "text/codepage.h"

namespace {

struct CompareCase {
    uint64_t done, total;
    int32_t files;
    const char* line;
};

TEST(ProgressLine, ComparisonShowsTheShareAndBothCountsInOneUnit) {
    buildAnsiToOemTable();
    setPathsAreUtf8(true);
    constexpr uint64_t mb = uint64_t{1} << 20;
    const CompareCase cases[] = {
        {5000, 9000, 2, "Verglichen: 55 % (5.000 von 9.000 Bytes), 2 Dateien ab /t/a"},
        {10240, 20480, 3, "Verglichen: 50 % (10 von 20 KB), 3 Dateien ab /t/a"},
        {mb, 20 * mb, 2, "Verglichen: 5 % (1 von 20 MB), 2 Dateien ab /t/a"},
        {64 * 1024 * mb, 128 * 1024 * mb, 2, "Verglichen: 50 % (65.536 von 131.072 MB), 2 Dateien ab /t/a"},
        // More read than the runs hold (a file grew): never beyond the whole.
        {30 * mb, 20 * mb, 2, "Verglichen: 100 % (30 von 20 MB), 2 Dateien ab /t/a"},
        // Sizes near the top of the 64-bit range do not overflow the share.
        {uint64_t{1} << 62, uint64_t{1} << 63, 2,
         "Verglichen: 50 % (4.398.046.511.104 von 8.796.093.022.208 MB), 2 Dateien ab /t/a"},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(std::string(compareProgressLine(c.done, c.total, c.files, "/t/a").view()), c.line);
}

TEST(ProgressLine, ScanShowsFilesDirectoriesAndThePathAsEveryLineShowsIt) {
    buildAnsiToOemTable();
    setPathsAreUtf8(true);
    EXPECT_EQ(std::string(scanProgressLine(1234567, 1, "/a/").view()),
              "1.234.567 Dateien, 1 Verzeichnis: /a/");
    EXPECT_EQ(std::string(scanProgressLine(0, 1000, "/m\xc3\xbcll/x\ny").view()),
              "0 Dateien, 1.000 Verzeichnisse: /m\x81ll/x_y");
}

}  // namespace
