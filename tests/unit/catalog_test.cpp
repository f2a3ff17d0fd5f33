// The file table's blocks and its 48-bit sizes, the inodes and directories
// the delete scripts check, the catalogue order of the
// sort (against the partitioning quicksort and neighbour exchanges the
// catalogue was first sorted with), and the checksum of the scan on real
// files.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "app/driver.h"
#include "catalog/catalogued_identity.h"
#include "catalog/file_table.h"
#include "catalog/identity_set.h"
#include "catalog/run_options.h"
#include "catalog/scan.h"
#include "catalog/sort.h"
#include "compare/compare.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace {

FileEntry entry(const char* path, int32_t checksum, int64_t size = 10, int32_t dateTime = 0) {
    FileEntry e{};
    e.path = path;
    e.checksum = checksum;
    e.size.set(size);
    e.dateTime = dateTime;
    e.attributes = 0x20;
    e.marks = 0;
    return e;
}

// The reset comes first, so entries[i] lands at index i and fileCount ends as the size of the
// vector.
void fill(const std::vector<FileEntry>& entries) {
    resetFileTable();
    for (const FileEntry& e : entries) appendEntry(e);
}

// Reads by position from 0 to fileCount - 1, so after sortTable the result is the catalogue order.
std::vector<std::string> pathsInTable() {
    std::vector<std::string> out;
    FileEntry e;
    for (int32_t i = 0; i < fileCount; ++i) {
        getEntry(i, e);
        out.push_back(e.path.str());
    }
    return out;
}

// The full-key pass takes what the checksum pass returns, so the nesting fixes their order.
void sortTable() { sortByFullKey(sortByChecksum()); }

// A block holds 100,000 entries: index 99999 is the last slot of the first, 100000 the first slot
// of the second. The last step goes back to index 0 and must leave the count at 2.
TEST(FileTable, BlocksAreAllocatedOnFirstUse) {
    resetFileTable();
    FileEntry e = entry("x", 1);
    struct Step { int32_t index; uint8_t blocks; } steps[] = {
        {0, 1}, {99999, 1}, {100000, 2}, {150000, 2}, {0, 2},
    };
    for (const Step& s : steps) {
        putEntry(s.index, e);
        EXPECT_EQ(blocksAllocated, s.blocks) << s.index;
    }
}

TEST(FileTable, LastSlotAndAFullLengthPathReadBack) {
    resetFileTable();
    FileEntry e = entry("", 7, PackedSize::largest, 0x12345678);
    e.path = Text(std::string(255, 'p'));
    e.marks = markMatched;
    // One put into the first slot of each block, 0, 100000 and on to 900000, brings all ten into
    // use before the very last slot is written.
    for (int32_t i = 0; i < maxEntries; i += entriesPerBlock) putEntry(i, e);
    putEntry(999999, e);
    EXPECT_EQ(blocksAllocated, 10);
    FileEntry back;
    getEntry(999999, back);
    EXPECT_EQ(back.path.size(), 255u);
    EXPECT_EQ(back.path, e.path);
    EXPECT_EQ(back.size.get(), PackedSize::largest);
    EXPECT_EQ(back.dateTime, 0x12345678);
    EXPECT_EQ(back.marks, markMatched);
}

TEST(FileTable, SizesAreKeptWhole) {
    // The values sit around the 31-bit and 32-bit limits, where a narrower field would lose bits:
    // 2^32 + 20 would come back as 20. 0x123456789ABC has six different bytes, so a misplaced one
    // shows.
    const int64_t sizes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, int64_t{1} << 32,
                             (int64_t{1} << 32) + 20, 0x123456789ABC, PackedSize::largest};
    for (int64_t size : sizes) {
        ASSERT_TRUE(PackedSize::fits(size)) << size;
        FileEntry e = entry("/x", 1, size);
        e.marks = 0xFF;  // the neighbours of the size keep their own bits
        e.attributes = 0xFF;
        putEntry(0, e);
        FileEntry back;
        getEntry(0, back);
        EXPECT_EQ(back.size.get(), size);
        EXPECT_EQ(back.marks, 0xFF);
        EXPECT_EQ(back.attributes, 0xFF);
    }
    // Just past the largest size, far past it (300 * 2^40 is more than 2^48 = 256 * 2^40), the
    // largest 64-bit value, and a negative one.
    for (int64_t size : {PackedSize::largest + 1, int64_t{300} << 40, INT64_MAX, int64_t{-1}})
        EXPECT_FALSE(PackedSize::fits(size)) << size;
}

// The valid indexes end at 999999. EXPECT_EXIT runs each statement in a child process, so the exit
// of the first does not stop the second.
TEST(FileTableDeathTest, IndexOneMillionEndsTheRun) {
    FileEntry e = entry("x", 1);
    EXPECT_EXIT(putEntry(1000000, e), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(getEntry(1000000, e), ::testing::ExitedWithCode(1), "");
}

// A further name of a file (a hard link) takes an entry's room: entries and
// further names together stay within the limit, whichever comes last.
TEST(FileTableDeathTest, FurtherNamesCountAgainstTheLimit) {
    FileEntry e = entry("x", 1);
    auto fillWithNames = [] {
        resetFileTable();
        for (int32_t i = 0; i < maxEntries - 1; ++i) countFurtherName();
    };
    EXPECT_EXIT({ fillWithNames(); appendEntry(e); std::exit(fileCount == 1 ? 7 : 8); },
                ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT({ fillWithNames(); appendEntry(e); appendEntry(e); }, ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT({ fillWithNames(); countFurtherName(); countFurtherName(); }, ::testing::ExitedWithCode(1), "");
}

// The identity and write time of a short path live in its path's storage,
// those of a path too long to leave room in a table of its own: both travel
// with the entry through the table and the sort, the device too (the
// longest path that leaves room for all three has 237 bytes).
TEST(CataloguedIdentity, TheIdentityTravelsWithItsEntry) {
    resetRun();
    const std::string roomForAll = "/" + std::string(236, 'a');
    const std::string roomForBoth = "/" + std::string(244, 'r');
    const std::string roomForInode = "/" + std::string(246, 'i');
    const std::string longPath = "/" + std::string(250, 'l');
    const std::string longest = "/" + std::string(254, 'x');
    std::vector<FileEntry> entries = {entry("/short", 9), entry(longPath.c_str(), 8), entry(longest.c_str(), 7),
                                      entry("/s2", 6), entry(roomForBoth.c_str(), 5), entry(roomForInode.c_str(), 4),
                                      entry(roomForAll.c_str(), 3)};
    const platform::FileIdentity identities[] = {{7, 0xFFFFFFFFFFFFFFF1ull}, {0xFFFFFFFFFFFFFFFFull, 42},
                                                 {8, uint64_t{1} << 63},     {7, 0},
                                                 {0x10302, 5},               {9, 6},
                                                 {9, 7}};
    const int64_t times[] = {-1, INT64_MAX, INT64_MIN, 0, 1234567890123456789, -315619200000000000, 77};
    for (std::size_t i = 0; i < entries.size(); ++i) setCataloguedIdentity(entries[i], identities[i], times[i]);
    for (const FileEntry& e : entries) appendEntry(e);
    sortTable();
    ASSERT_EQ(pathsInTable(),
              (std::vector<std::string>{roomForAll, roomForInode, roomForBoth, "/s2", longest, longPath, "/short"}));
    const std::size_t from[] = {6, 5, 4, 3, 2, 1, 0};  // the entry each place holds after the sort
    FileEntry e;
    for (int32_t i = 0; i < fileCount; ++i) {
        getEntry(i, e);
        platform::FileIdentity identity;
        ASSERT_TRUE(cataloguedIdentity(e, identity)) << i;
        EXPECT_EQ(identity, identities[from[i]]) << i;
        uint64_t inode = 1;
        ASSERT_TRUE(cataloguedInode(e, inode)) << i;
        EXPECT_EQ(inode, identities[from[i]].index) << i;
        EXPECT_EQ(cataloguedWriteTime(e), times[from[i]]) << i;
        EXPECT_EQ(e.path.str(), pathsInTable()[static_cast<std::size_t>(i)]);
    }
    resetRun();
    uint64_t inode = 0;
    EXPECT_FALSE(cataloguedInode(entry(longPath.c_str(), 8), inode));
}

// The directory of a file: its argument's physical path and the names below
// it; the argument named inside another is the one its files were met in.
TEST(CataloguedIdentity, ThePhysicalDirectoryOfAFile) {
    resetRun();
    addWalkedArgument(Text("/home/link/"), "/data/real");
    addWalkedArgument(Text("/home/link/in/"), "/elsewhere");
    addWalkedArgument(Text("/"), "/");
    addWalkedArgument(Text("/lost/"), "");
    // Where arguments nest, the inner one decides: /home/link/in/f lies in /elsewhere.
    // /home/link/inner/f merely begins with the same letters and stays with the outer argument.
    // The paths below /lost/ find no directory, although the argument / covers them too.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/link/f", "/data/real"},
        {"/home/link/a/b/f", "/data/real/a/b"},
        {"/home/link/in/f", "/elsewhere"},
        {"/home/link/inner/f", "/data/real/inner"},
        {"/f", "/"},
        {"/usr/f", "/usr"},
        {"/lost/f", nullptr},
        {"/lost/sub/f", nullptr},
    };
    for (const auto& [path, physical] : cases) {
        // Set to a value no case expects, so that a success which leaves it alone is noticed.
        std::string found = "unchanged";
        EXPECT_EQ(cataloguedDirectory(Text(path), found), physical != nullptr) << path;
        if (physical != nullptr) {
            EXPECT_EQ(found, physical) << path;
        }
    }
    resetRun();
    std::string found;
    EXPECT_FALSE(cataloguedDirectory(Text("/home/link/f"), found));
}

// The identity of a file's directory: the one the scan recorded for the
// path up to the name; a path recorded twice with two identities (a
// directory changed under the walk) has none, nor has one never walked.
TEST(CataloguedIdentity, TheIdentityOfAFilesDirectory) {
    resetRun();
    addWalkedDirectory(Text("/"), platform::FileIdentity{1, 2});
    addWalkedDirectory(Text("/home/a/"), platform::FileIdentity{1, 20});
    addWalkedDirectory(Text("/home/a/sub/"), platform::FileIdentity{3, 30});
    addWalkedDirectory(Text("/again/"), platform::FileIdentity{1, 40});
    addWalkedDirectory(Text("/again/"), platform::FileIdentity{1, 40});
    addWalkedDirectory(Text("/swapped/"), platform::FileIdentity{1, 50});
    addWalkedDirectory(Text("/swapped/"), platform::FileIdentity{1, 51});
    struct Case {
        const char* path;
        bool known;
        platform::FileIdentity identity;
    } cases[] = {
        {"/f", true, {1, 2}},
        {"/home/a/f", true, {1, 20}},
        {"/home/a/sub/f", true, {3, 30}},
        {"/again/f", true, {1, 40}},
        {"/swapped/f", false, {}},
        {"/home/f", false, {}},
        {"/home/a/other/f", false, {}},
        {"f", false, {}},
    };
    for (const Case& c : cases) {
        platform::FileIdentity found{9, 9};
        EXPECT_EQ(cataloguedDirectoryIdentity(Text(c.path), found), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(found, c.identity) << c.path;
        }
    }
    resetRun();
    platform::FileIdentity found;
    EXPECT_FALSE(cataloguedDirectoryIdentity(Text("/home/a/f"), found));
}

TEST(Sort, CatalogueOrderKeyByKey) {
    fill({
        entry("/z", 5, 100, 3),
        entry("/b-lower", 5, 10, 1),
        entry("/a-older", 5, 10, 0),
        entry("/n", 5, int64_t{1} << 32, 9),  // 4 GiB is no empty file: last of its checksum
        entry("/m", 5, 0x80000000, 9),         // 2 GiB is no negative size
        entry("/late", 5, 10, static_cast<int32_t>(0x90210000)),  // 2052: after 2004
        entry("/early", 5, 10, 0x30230000),
        entry("/c", 1, 999, 99),
        entry("/dir/name.txt", 5, 10, 1),
        entry("/dir/name", 5, 10, 1),  // a path before its own extension
        entry("/dir/Name", 5, 10, 1),  // upper case before lower case
        entry("/y", 9, 0, 0),
    });
    sortTable();
    // Checksum 1 comes first whatever its size, and 9 last although its size is 0. Within checksum
    // 5 the sizes run 10, 100, 2^31, 2^32. Within size 10 the dates run 0, 1, 0x30230000,
    // 0x90210000, the last one above the others only when read as unsigned. The four entries of
    // date 1 are left to their paths.
    EXPECT_EQ(pathsInTable(),
              (std::vector<std::string>{"/c", "/a-older", "/b-lower", "/dir/Name", "/dir/name", "/dir/name.txt",
                                        "/early", "/late", "/z", "/m", "/n", "/y"}));
}

// Within one packed time (two-second steps; every time before 1980 is
// 1980-01-01) the full write time orders before the path: a copy made
// 0.42 s after its file is not the oldest, nor a file of 1975 one of 1970.
TEST(Sort, TheFullWriteTimeBeforeThePath) {
    resetRun();
    constexpr int64_t second = 1000000000;
    struct Case { const char* path; int32_t dateTime; int64_t writeTime; } cases[] = {
        {"/a/copy", 0x30230000, 1072944003 * second + 970000000},
        {"/b/video", 0x30230000, 1072944003 * second + 550000000},
        {"/c/later-packed", 0x30230001, 1072944000 * second},  // the packed time still comes first
        {"/0/1975", 0x00210000, 157766400 * second},
        {"/1/1970", 0x00210000, -5 * second},
        {"/2/1960", 0x00210000, -315619200 * second},
    };
    std::vector<FileEntry> entries;
    for (const Case& c : cases) {
        entries.push_back(entry(c.path, 5, 10, c.dateTime));
        setCataloguedIdentity(entries.back(), platform::FileIdentity{1, entries.size()}, c.writeTime);
    }
    fill(entries);
    sortTable();
    EXPECT_EQ(pathsInTable(), (std::vector<std::string>{"/2/1960", "/1/1970", "/0/1975", "/b/video", "/a/copy",
                                                        "/c/later-packed"}));
    resetRun();
}

TEST(Sort, OrderDependsOnlyOnTheKeys) {
    std::vector<FileEntry> entries;
    // 7919 and 500 share no factor, so the 500 paths are all different. No two entries then tie on
    // the full key, and just one order is right.
    for (int i = 0; i < 500; ++i)
        entries.push_back(entry(("/f" + std::to_string((i * 7919) % 500)).c_str(), (i * 31) % 17,
                                (i * 13) % 5, (i * 3) % 4));
    fill(entries);
    sortTable();
    std::vector<std::string> forward = pathsInTable();
    std::vector<FileEntry> reversed(entries.rbegin(), entries.rend());
    fill(reversed);
    sortTable();
    EXPECT_EQ(pathsInTable(), forward);
    // Agreement of the two runs does not prove the order itself, so each neighbouring pair is
    // checked too.
    FileEntry a, b;
    for (int32_t i = 0; i + 1 < fileCount; ++i) {
        getEntry(i, a);
        getEntry(i + 1, b);
        ASSERT_FALSE(comesAfter(a, b)) << i;
    }
}

TEST(Sort, OneAndTwoEntries) {
    fill({entry("/only", 3)});
    sortTable();
    EXPECT_EQ(pathsInTable(), std::vector<std::string>{"/only"});
    fill({entry("/b", 3), entry("/a", 3)});
    sortTable();
    EXPECT_EQ(pathsInTable(), (std::vector<std::string>{"/a", "/b"}));
}

// The sort the catalogue was first sorted with, as a reference: a quicksort
// by checksum on a stack of at most 10,000 positions, left part first, then
// neighbour exchanges by the full key with signed 32-bit sizes and dates.
// It works on the positions of the entries; false where its stack overflows.
class ReferenceSort {
public:
    explicit ReferenceSort(const std::vector<FileEntry>& entries) : entries_(entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) order_.push_back(static_cast<int32_t>(i));
    }
    // Where the quicksort gives up, the order is left half done, and paths() means nothing after a
    // false.
    bool run() {
        if (!quicksort()) return false;
        exchangeNeighbours();
        return true;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (int32_t i : order_) out.push_back(at(i).path.str());
        return out;
    }

private:
    // at() takes the index of an entry, checksumAt() and exchange() a place in order_. Mixing them
    // up would still compile.
    const FileEntry& at(int32_t position) const { return entries_[static_cast<std::size_t>(position)]; }
    int32_t checksumAt(int32_t i) const { return at(order_[static_cast<std::size_t>(i)]).checksum; }
    void exchange(int32_t x, int32_t y) {
        std::swap(order_[static_cast<std::size_t>(x)], order_[static_cast<std::size_t>(y)]);
    }
    // Equal keys give false, which lets the neighbour exchanges end. The casts make a size of 2^31
    // negative and 2^32 zero, so this order can be held against the catalogue's only for sizes and
    // dates below 2^31, as the generated tables have them.
    static bool comesAfter(const FileEntry& a, const FileEntry& b) {
        if (a.checksum != b.checksum) return a.checksum > b.checksum;
        int32_t aSize = static_cast<int32_t>(a.size.get()), bSize = static_cast<int32_t>(b.size.get());
        if (aSize != bSize) return aSize > bSize;
        if (a.dateTime != b.dateTime) return a.dateTime > b.dateTime;
        return a.path.view() > b.path.view();
    }
    // The stack holds the exclusive ends of the ranges still open, and lo is the start of the
    // current one. Pushing the pivot's place makes the left part current; when that is done, lo
    // steps over the pivot and the end below it on the stack closes the right part.
    bool quicksort() {
        std::vector<int32_t> stack{static_cast<int32_t>(order_.size())};
        int32_t lo = 0;
        for (;;) {
            int32_t end = stack.back();
            if (end - lo < 3) {
                // Equal checksums are exchanged as well; the full-key pass afterwards settles
                // their order.
                if (end - lo == 2 && checksumAt(lo) >= checksumAt(lo + 1)) exchange(lo, lo + 1);
                lo = stack.back() + 1;
                stack.pop_back();
                if (stack.empty()) return true;
                continue;
            }
            int32_t mid = (lo + end - 1) / 2;
            int32_t pivot = checksumAt(mid);
            int32_t i = lo - 1, j = end;
            // i stops at checksums above the pivot and j at those below, so the pivot itself stays
            // at mid until the scans meet. From the meeting place on nothing is below the pivot,
            // and before it nothing is above.
            for (;;) {
                do { ++i; } while (i != j && checksumAt(i) <= pivot);
                if (i == j) break;
                do { --j; } while (i != j && checksumAt(j) >= pivot);
                if (i == j) break;
                exchange(i, j);
            }
            // The pivot goes to the border of the two parts: just before the meeting place if that
            // lies to the right of mid, else onto it. With all checksums equal, i runs to end, p
            // is end - 1, and the range shrinks by a single entry.
            int32_t p = i > mid ? i - 1 : i;
            exchange(p, mid);
            if (stack.size() == 10000) return false;
            stack.push_back(p);
        }
    }
    // After an exchange it steps back one place, so the entry that moved left meets its next
    // neighbour; the entries up to p are in order at every step. Writing p + 1 < size() keeps an
    // empty table from wrapping round.
    void exchangeNeighbours() {
        std::size_t p = 0;
        while (p + 1 < order_.size()) {
            if (comesAfter(at(order_[p]), at(order_[p + 1]))) {
                std::swap(order_[p], order_[p + 1]);
                if (p > 0) --p;
            } else {
                ++p;
            }
        }
    }
    // Kept by reference: the caller's vector must outlive the sort and stay unchanged, as order_
    // holds indexes into it.
    const std::vector<FileEntry>& entries_;
    std::vector<int32_t> order_;
};

// n entries with distinct paths; checksums, sizes and dates from few values,
// so that every key has ties for the next to decide.
std::vector<FileEntry> generatedTable(std::mt19937& random, int n, int checksums, int sizes, int dates) {
    std::vector<FileEntry> entries;
    // Each random number is drawn in a statement of its own, so one seed gives the same table
    // every time. The running number at the end keeps the paths distinct.
    for (int i = 0; i < n; ++i) {
        int32_t checksum = static_cast<int32_t>(random() % static_cast<unsigned>(checksums));
        int64_t size = static_cast<int64_t>(random() % static_cast<unsigned>(sizes));
        int32_t date = 0x30230000 + static_cast<int32_t>(random() % static_cast<unsigned>(dates));
        std::string path = "/d" + std::to_string(random() % 7) + "/f" + std::to_string(i);
        if (random() % 3 == 0) path = "/D" + path.substr(2);  // upper case sorts first
        entries.push_back(entry(path.c_str(), checksum, size, date));
    }
    return entries;
}

// With distinct paths there is one right order, so both sorts must agree exactly. The sizes and
// dates passed in must stay below 2^31, where the reference reads them as the catalogue does.
void expectOrderOfTheReference(const std::vector<FileEntry>& entries, const char* shape) {
    ReferenceSort reference(entries);
    ASSERT_TRUE(reference.run()) << shape;
    fill(entries);
    sortTable();
    EXPECT_EQ(pathsInTable(), reference.paths()) << shape;
}

TEST(Sort, TheOrderOfTheFirstQuicksortWhereverItFinished) {
    std::mt19937 random(11);
    // The quicksort's stack holds fewer positions than there are entries, or one for the smallest
    // tables, so 3000 entries cannot exhaust it.
    for (int n : {1, 2, 3, 4, 5, 17, 500, 3000}) {
        SCOPED_TRACE(n);
        expectOrderOfTheReference(generatedTable(random, n, 3, 3, 3), "few keys");
        expectOrderOfTheReference(generatedTable(random, n, 1, 4, 2), "one checksum");
        expectOrderOfTheReference(generatedTable(random, n, 1000000, 2, 2), "many checksums");
        std::vector<FileEntry> ordered = generatedTable(random, n, 50, 3, 3);
        ReferenceSort once(ordered);
        ASSERT_TRUE(once.run());
        std::vector<FileEntry> sorted, reversed;
        // Finds each entry again by its path, which works because no path occurs twice. The cost
        // is the square of n, nine million comparisons for 3000 entries.
        for (const std::string& path : once.paths())
            for (const FileEntry& e : ordered)
                if (e.path.str() == path) sorted.push_back(e);
        expectOrderOfTheReference(sorted, "sorted already");
        reversed.assign(sorted.rbegin(), sorted.rend());
        expectOrderOfTheReference(reversed, "sorted backwards");
    }
}

TEST(Sort, TenThousandAndOneEntriesOfOneChecksumAsTheFirstQuicksortLeftThem) {
    // The most its 10,000 positions held.
    std::mt19937 random(5);
    // With one checksum each partition removes one entry: from 10,001 down to a range of 2 takes
    // 9,999 pushes, and with the first position that makes exactly 10,000.
    expectOrderOfTheReference(generatedTable(random, 10001, 1, 3, 5), "one checksum");
}

// Empty files in the reverse order of their names: one checksum, one size.
std::vector<FileEntry> emptyFiles(int n) {
    std::vector<FileEntry> entries;
    char name[16];
    for (int i = n - 1; i >= 0; --i) {
        // Six digits with leading zeros make the byte order of the names their numeric order:
        // /e000002 comes before /e000010.
        std::snprintf(name, sizeof name, "/e%06d", i);
        entries.push_back(entry(name, 0, 0, 0x30230000));
    }
    return entries;
}

TEST(Sort, AnyNumberOfEntriesOfOneChecksumIsSorted) {
    for (int n : {10002, 200000}) {
        std::vector<FileEntry> entries = emptyFiles(n);
        // One entry more than the reference can take: it would need 10,001 positions.
        if (n == 10002) {
            ReferenceSort reference(entries);
            EXPECT_FALSE(reference.run()) << "the first quicksort ran out of positions here";
        }
        fill(entries);
        sortTable();
        ASSERT_EQ(fileCount, n);
        FileEntry a, b;
        for (int32_t i = 0; i + 1 < fileCount; ++i) {
            getEntry(i, a);
            getEntry(i + 1, b);
            // In the order of the names, and one run for the comparison.
            ASSERT_LT(a.path.view(), b.path.view()) << i;
            // Each neighbouring pair must match, so the equal files stand together as a single
            // run.
            ASSERT_TRUE(entriesMatch(a, b)) << i;
        }
    }
}

class ScanChecksum : public ::testing::Test {
protected:
    void SetUp() override {
        buildAnsiToOemTable();
        // mkdtemp writes the name into this array, so it must be writable; the result is copied
        // into the string before the array goes.
        char pattern[] = "/tmp/zwil-unit-XXXXXX";
        directory = mkdtemp(pattern);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + directory + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
        // Puts the default options back for later tests, also when the removal has failed.
        setRunOptions(RunOptions{});
    }
    void write(const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a scan reads it.
        std::ofstream(directory + "/" + name, std::ios::binary) << content;
    }
    int32_t checksumOf(const std::string& name) {
        FileEntry e;
        for (int32_t i = 0; i < fileCount; ++i) {
            getEntry(i, e);
            if (e.path.str() == directory + "/" + name) return e.checksum;
        }
        ADD_FAILURE() << name << " not catalogued";
        return -1;
    }
    // The reset lets fileCount and totalBytes count this directory alone.
    void scan() {
        resetRun();
        scanDirectory(directory);
    }
    std::string directory;
};

TEST_F(ScanChecksum, SumsExactlyThePrefix) {
    write("short", std::string(100, '\x02'));
    // The sum stops after 30,000 bytes: 30000 * 255 = 7,650,000, and reading on would add 500.
    // totalBytes still counts all 30,500.
    write("long", std::string(30000, '\xFF') + std::string(500, '\x01'));
    write("empty", "");
    scan();
    EXPECT_EQ(fileCount, 3);
    EXPECT_EQ(totalBytes, 100 + 30500);
    EXPECT_EQ(checksumOf("short"), 200);
    EXPECT_EQ(checksumOf("long"), 30000 * 255);
    EXPECT_EQ(checksumOf("empty"), 0);
}

TEST_F(ScanChecksum, PrefixLengthOneIsTheFirstByte) {
    write("a", "\x90zzz");
    setRunOptions(RunOptions{1, false, 0, {}});
    scan();
    EXPECT_EQ(checksumOf("a"), 0x90);
}

TEST(ByteSum, UnsignedBytes) {
    uint8_t bytes[] = {0xFF, 0x80, 0x01, 0x00};
    // 255 + 128 + 1 + 0 = 384 = 0x180; signed bytes would give -128.
    EXPECT_EQ(byteSum(bytes, 4), 0x180);
    EXPECT_EQ(byteSum(bytes, 0), 0);
}

TEST(ByteSum, EveryLengthAndAlignmentAgreesWithAPlainSum) {
    std::vector<uint8_t> bytes(30016);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - (i * 37) % 256);
    for (int32_t offset : {0, 1, 7}) {
        // The counts lie on and beside multiples of 8, 16 and 1024, where a sum taken in blocks
        // passes to its remainder. The 30,016 bytes leave room for offset 7 with the longest
        // count.
        for (int32_t count : {1, 7, 8, 15, 16, 17, 1023, 1024, 1025, 4096, 29999, 30000}) {
            int32_t plain = 0;
            for (int32_t i = 0; i < count; ++i) plain += bytes[static_cast<std::size_t>(offset + i)];
            ASSERT_EQ(byteSum(bytes.data() + offset, count), plain) << offset << " " << count;
            ASSERT_EQ(byteSumPortable(bytes.data() + offset, count), plain) << offset << " " << count;
        }
    }
    // The largest sum 30,000 bytes can have, to show a partial sum that is too narrow.
    std::vector<uint8_t> full(30000, 0xFF);
    EXPECT_EQ(byteSum(full.data(), 30000), 7650000);
    EXPECT_EQ(byteSumPortable(full.data(), 30000), 7650000);
}

// Erasing from the open-addressed set keeps every other member findable,
// however the clusters lie.
TEST(IdentitySet, EraseKeepsTheOthers) {
    IdentitySet set;
    std::mt19937 random(7);
    std::vector<platform::FileIdentity> ids;
    // The second part lies between i * 5000 and i * 5000 + 4999, so no two identities are equal
    // and each first insert must return true.
    for (uint64_t i = 0; i < 3000; ++i) ids.push_back({random() % 3, random() % 5000 + i * 5000});
    for (const auto& id : ids) ASSERT_TRUE(set.insert(id));
    for (std::size_t i = 0; i < ids.size(); i += 2) set.erase(ids[i]);
    set.erase(platform::FileIdentity{9, 9});  // not there: nothing happens
    // Insert tells whether the identity was new: the erased even ones go in again, the odd ones
    // must still be found.
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(set.insert(ids[i]), i % 2 == 0) << "identity " << i;
}

}  // namespace
