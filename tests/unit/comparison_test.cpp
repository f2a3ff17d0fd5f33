// The grouped comparison must find exactly what the pairwise comparison
// finds: the same result files for the same trees, with and without /l;
// and for hand-made runs both must find the groups written out here. Which
// neighbours form a run, and when two names are one file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "app/driver.h"
#include "catalog/file_table.h"
#include "catalog/run_options.h"
#include "catalog/scan.h"
#include "catalog/sort.h"
#include "compare/compare.h"
#include "compare/read_index.h"
#include "compare/same_file.h"
#include "output/output_files.h"
#include "text/codepage.h"

namespace {

class Tree {
public:
    Tree() {
        char pattern[] = "/tmp/zwil-compare-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~Tree() {
        std::string command = "rm -rf '" + root_ + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    }
    void write(const std::string& name, const std::string& content) {
        std::string path = root_ + "/" + name;
        std::string directory = path.substr(0, path.rfind('/'));
        std::string command = "mkdir -p '" + directory + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ofstream(path, std::ios::binary) << content;
        // One time for all, so the catalogue order is that of the paths.
        struct utimbuf time = {1073116806, 1073116806};
        ASSERT_EQ(utime(path.c_str(), &time), 0);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

std::string fileContent(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One whole run over the tree; returns every result file.
std::string runWith(ComparisonMethod method, const Tree& tree, bool mixed, uint16_t prefix) {
    buildAnsiToOemTable();
    setPathsAreUtf8(true);
    std::string work = tree.root() + "/../" + tree.root().substr(tree.root().rfind('/') + 1) + "-out";
    std::string command = "mkdir -p '" + work + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(chdir(work.c_str()), 0);
    resetRun();
    connectResultFiles();
    setRunOptions(RunOptions{prefix, mixed, 0, {}});
    setComparisonMethod(method);
    scanDirectory(tree.root());
    sortByFullKey(sortByChecksum());
    createOutputFiles();
    writeOutputHeaders();
    findCandidateRuns();
    // The comparison borrows the entries' checksum fields for its plans:
    // every entry holds its file's checksum again.
    for (int32_t i = 0; i < fileCount; ++i) {
        const std::string content = fileContent(entryAt(i).path.str()).substr(0, prefix);
        int32_t sum = 0;
        for (char c : content) sum += static_cast<uint8_t>(c);
        EXPECT_EQ(entryAt(i).checksum, sum) << entryAt(i).path.str();
    }
    writeStatistics();
    finishOutputFiles();
    std::string all;
    for (const char* name : resultFileNames()) all += std::string("== ") + name + "\n" + fileContent(name);
    EXPECT_EQ(chdir("/"), 0);
    command = "rm -rf '" + work + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    setComparisonMethod(ComparisonMethod::Grouped);
    setRunOptions(RunOptions{});
    return all;
}

void expectSameResults(const Tree& tree) {
    for (bool mixed : {false, true}) {
        for (uint16_t prefix : {uint16_t{30000}, uint16_t{16}}) {
            std::string pairwise = runWith(ComparisonMethod::Pairwise, tree, mixed, prefix);
            std::string grouped = runWith(ComparisonMethod::Grouped, tree, mixed, prefix);
            EXPECT_EQ(grouped, pairwise) << "mixed " << mixed << ", prefix " << prefix;
        }
    }
}

// The groups of a run's REPORT.TXT, in the order printed: each member's
// path behind the tree's root, with "+" behind it where the report marks a
// member longer than its original.
using Groups = std::vector<std::vector<std::string>>;
Groups groupsIn(const std::string& results, const Tree& tree) {
    std::size_t begin = results.find("== REPORT.TXT\n");
    std::size_t end = results.find("\r\n\r\n---- Statistik ----");
    std::istringstream report(results.substr(begin, end - begin));
    Groups groups;
    constexpr std::size_t pathColumn = 38;
    const std::size_t root = tree.root().size() + 1;
    for (std::string line; std::getline(report, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            groups.emplace_back();
        } else if (line.size() > pathColumn && !groups.empty()) {
            groups.back().push_back(line.substr(pathColumn + root) + (line[10] == '+' ? "+" : ""));
        }
    }
    return groups;
}

struct Expected {
    bool mixed;
    uint16_t prefix;
    Groups groups;
};

void expectGroups(const Tree& tree, const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
        for (ComparisonMethod method : {ComparisonMethod::Pairwise, ComparisonMethod::Grouped}) {
            std::string results = runWith(method, tree, c.mixed, c.prefix);
            EXPECT_EQ(groupsIn(results, tree), c.groups)
                << (method == ComparisonMethod::Grouped ? "grouped" : "pairwise") << ", mixed "
                << c.mixed << ", prefix " << c.prefix << "\n" << results;
        }
    }
}

std::string bytes(std::mt19937& random, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

TEST(GroupedComparison, HandMadeRuns) {
    Tree tree;
    const std::string head(64, 'h');
    // One size and one checksum: permutations of the same bytes.
    tree.write("p/a", head + "xyz");
    tree.write("p/b", head + "zyx");
    tree.write("p/c", head + "xyz");
    tree.write("p/d", head + "yxz");
    tree.write("p/e", head + "zyx");
    tree.write("p/f", head + "xyz");
    tree.write("empty/1", "");
    tree.write("empty/2", "");
    tree.write("empty/3", "");
    tree.write("prefix/short", head);
    tree.write("prefix/long1", head + std::string(10, '\0'));
    tree.write("prefix/long2", head + std::string(10, '\0'));
    tree.write("lone", "only one of its kind");
    expectSameResults(tree);
    const Groups permutations = {{"p/a", "p/c", "p/f"}, {"p/b", "p/e"}};
    const std::vector<std::string> empties = {"empty/1", "empty/2", "empty/3"};
    const std::vector<std::string> longs = {"prefix/long1", "prefix/long2"};
    expectGroups(tree, {
        // Catalogue order: checksum (0, then 64 h, then 64 h and "xyz"), size.
        {false, 30000, {empties, longs, permutations[0], permutations[1]}},
        // Sixteen h for all but the empty ones: size alone orders them.
        {false, 16, {empties, permutations[0], permutations[1], longs}},
        // With /l the short file's whole content starts the longer ones.
        {true, 30000, {empties, {"prefix/short", "prefix/long1+", "prefix/long2+"},
                       permutations[0], permutations[1]}},
        {true, 16, {empties, {"prefix/short", "p/a+", "p/b+", "p/c+", "p/d+", "p/e+", "p/f+",
                              "prefix/long1+", "prefix/long2+"}}},
    });
}

// A run of copies with a few strangers, and distinct files that differ only
// in their middle or their last byte.
TEST(GroupedComparison, HandMadeRunsOfOneSize) {
    Tree tree;
    const std::string front(5000, 'f'), back(9000, 'b');
    for (const char* name : {"c1", "c2", "c3", "c4", "c5"}) tree.write(std::string("copy/") + name, front + "m" + back);
    tree.write("copy/c0", front + "n" + back);
    tree.write("copy/c6", front + "o" + back);
    tree.write("copy/c7", front + "n" + back);
    tree.write("last/x", front + back + "1");
    tree.write("last/y", front + back + "2");
    tree.write("last/z", front + back + "1");
    const std::vector<std::string> m = {"copy/c1", "copy/c2", "copy/c3", "copy/c4", "copy/c5"};
    const std::vector<std::string> n = {"copy/c0", "copy/c7"}, one = {"last/x", "last/z"};
    expectGroups(tree, {
        // The whole content in the checksum: "1" sums lowest, then "m", "n".
        {false, 30000, {one, m, n}},
        // Sixteen "f": one run of eleven files, in the order of the paths.
        {false, 16, {n, m, one}},
    });
}

TEST(GroupedComparison, GeneratedShapes) {
    Tree tree;
    std::mt19937 random(7);
    std::vector<std::string> made;
    // Like a home directory: mixed sizes, a fifth of the files copies.
    for (int i = 0; i < 300; ++i) {
        std::string name = "home/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
        if (!made.empty() && random() % 5 == 0) {
            tree.write(name, made[random() % made.size()]);
        } else {
            made.push_back(bytes(random, random() % 3000));
            tree.write(name, made.back());
        }
    }
    // Same size and the same long head, different tails, a few copies.
    const std::string head = bytes(random, 4000);
    std::vector<std::string> tails;
    for (int i = 0; i < 60; ++i) {
        tails.push_back(i % 4 == 3 && !tails.empty() ? tails[random() % tails.size()] : bytes(random, 200));
        tree.write("same/s" + std::to_string(i), head + tails.back());
    }
    // One size, one head and one tail: they differ only in the middle.
    const std::string front = bytes(random, 9000), back = bytes(random, 5000);
    std::vector<std::string> middles;
    for (int i = 0; i < 12; ++i) {
        middles.push_back(i % 3 == 2 ? middles[random() % middles.size()] : bytes(random, 3000));
        tree.write("middle/m" + std::to_string(i), front + middles.back() + back);
    }
    // Large: copies and files that differ only in their last byte.
    std::string large = bytes(random, 300000);
    tree.write("large/a", large);
    tree.write("large/b", large);
    large.back() = static_cast<char>(large.back() ^ 0xFF);
    tree.write("large/c", large);
    tree.write("large/d", large);
    expectSameResults(tree);
}

TEST(EntriesMatch, SizesWholeAndNoEmptyFileWithMixedLengths) {
    auto make = [](int32_t checksum, int64_t size) {
        FileEntry e;
        e.path = "/x";
        e.checksum = checksum;
        e.size.set(size);
        return e;
    };
    const int64_t fourGiB = int64_t{1} << 32;
    struct Case { int32_t checksumA; int64_t sizeA; int32_t checksumB; int64_t sizeB; bool plain, mixed; } cases[] = {
        {7, 10, 7, 10, true, true},
        {7, 10, 8, 10, false, false},
        {7, 10, 7, 12, false, true},
        {0, 0, 0, 0, true, true},
        {0, 0, 0, 40000, false, false},      // an empty file is the start of every file
        {0, 0, 0, fourGiB, false, false},    // 4 GiB of zeros is no empty file
        {7, 20, 7, fourGiB + 20, false, true},
    };
    for (const Case& c : cases) {
        for (bool mixed : {false, true}) {
            setRunOptions(RunOptions{maxPrefixLength, mixed, 0, {}});
            EXPECT_EQ(entriesMatch(make(c.checksumA, c.sizeA), make(c.checksumB, c.sizeB)), mixed ? c.mixed : c.plain)
                << c.sizeA << " " << c.sizeB << " mixed " << mixed;
        }
    }
    setRunOptions(RunOptions{});
}

// Two identities are one file only where a file system can show a file of
// another (an overlay, FUSE, a network file system), and there by size and
// last write alone: xino gives other inode numbers, a mirror other change
// times. Elsewhere two devices are two files: a cloned image shows every
// copy with its original's inode and times to the nanosecond.
TEST(SameFile, OneIdentityOrOneSizeAndWriteTimeWhereAFileSystemShowsAnothersFiles) {
    using Facts = platform::OpenFileFacts;
    auto oneSecond = [](Facts& f) { f.modified.fraction = 0; f.changed.fraction = 0; };
    auto otherDevice = [](Facts& f) { f.identity.volume = 41; };
    auto shown = [](Facts& f) { f.identity.volume = 41; f.onOverlay = true; };
    struct Case {
        const char* what;
        void (*both)(Facts&);    // applied to both
        void (*second)(Facts&);  // applied to the second only
        bool same;
    } cases[] = {
        {"one identity", [](Facts&) {}, [](Facts&) {}, true},
        {"one identity, one-second times", oneSecond, [](Facts&) {}, true},
        {"a cloned image: another device, one inode, nanosecond times", [](Facts&) {}, otherDevice, false},
        {"another device, one-second times", oneSecond, otherDevice, false},
        {"another inode on one device", [](Facts&) {}, [](Facts& f) { f.identity.index = 1235; }, false},
        {"an overlay, one-second times", oneSecond, shown, true},
        {"an overlay with xino: another inode", [](Facts&) {},
         [](Facts& f) { f.identity = {41, 99}; f.onOverlay = true; }, true},
        {"a FUSE mirror: another change time", [](Facts&) {},
         [](Facts& f) { f.identity.volume = 41; f.onOverlay = true; f.changed.whole += 7; }, true},
        {"an overlay, another size", [](Facts&) {},
         [](Facts& f) { f.identity.volume = 41; f.onOverlay = true; f.size = 6; }, false},
        {"an overlay, another write nanosecond", [](Facts&) {},
         [](Facts& f) { f.identity.volume = 41; f.onOverlay = true; f.modified.fraction += 1; }, false},
        {"an overlay, another write second", [](Facts&) {},
         [](Facts& f) { f.identity.volume = 41; f.onOverlay = true; f.modified.whole += 1; }, false},
    };
    for (const Case& c : cases) {
        Facts a;
        a.identity = {2049, 1234};
        a.size = 5;
        a.modified = {1700000000, 123456789};
        a.changed = {1700000001, 987654321};
        c.both(a);
        Facts b = a;
        c.second(b);
        EXPECT_EQ(sameFile(a, b), c.same) << c.what;
        EXPECT_EQ(sameFile(b, a), c.same) << c.what;
    }
}

}  // namespace

// The index of the reads in flight against a plain map, through many adds
// and removes in a small table: long clusters, clusters across the table's
// end, and removes from their middle, where the places after the gap must
// stay findable.
namespace {
ReadKey keysOfSlots[16];
ReadKey keyOfTestSlot(int32_t slot) { return keysOfSlots[slot]; }
}  // namespace

TEST(ReadIndex, FindsWhatAMapFindsThroughAddsAndRemoves) {
    constexpr int32_t slots = 16;  // 64 places
    ReadIndex<slots> index(keyOfTestSlot);
    std::map<std::tuple<int, int32_t, int32_t>, int32_t> expected;
    std::vector<int32_t> freeSlots;
    for (int32_t s = 0; s < slots; ++s) freeSlots.push_back(s);
    std::mt19937 random(7);
    // Few distinct keys, so that the same key comes back after its remove.
    auto randomKey = [&] {
        const ReadKind kinds[] = {ReadKind::Sample, ReadKind::Whole, ReadKind::Pair, ReadKind::Segment};
        return ReadKey{kinds[random() % 4], static_cast<int32_t>(random() % 24), static_cast<int32_t>(random() % 3)};
    };
    auto id = [](const ReadKey& k) { return std::make_tuple(static_cast<int>(k.kind), k.j, k.k); };
    for (int step = 0; step < 200000; ++step) {
        const ReadKey key = randomKey();
        const auto known = expected.find(id(key));
        ASSERT_EQ(index.find(key), known == expected.end() ? -1 : known->second) << step;
        if (known != expected.end()) {
            if (random() % 2 == 0) {
                index.remove(known->second);
                freeSlots.push_back(known->second);
                expected.erase(known);
            }
        } else if (!freeSlots.empty()) {
            const int32_t slot = freeSlots.back();
            freeSlots.pop_back();
            keysOfSlots[slot] = key;
            index.add(slot);
            expected[id(key)] = slot;
        }
    }
    for (const auto& [k, slot] : expected) {
        const ReadKey key{static_cast<ReadKind>(std::get<0>(k)), std::get<1>(k), std::get<2>(k)};
        EXPECT_EQ(index.find(key), slot);
        index.remove(slot);
        EXPECT_EQ(index.find(key), -1);
    }
    index.remove(freeSlots.front());  // not in it: nothing changes
    EXPECT_EQ(index.find(keysOfSlots[freeSlots.front()]), -1);
}
