// Whole runs on the in-memory platform with the default readers, as a user
// gets them: the reads of later runs are handed in ahead by the plans of
// those runs and mostly taken as they were read, and the results are those
// of the pairwise turns.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compare/compare.h"
#include "compare/compare_reads.h"
#include "console/console.h"
#include "reader/reader_pool.h"
#include "tests/fake_platform/fake_platform.h"
#include "tests/fake_platform/whole_run.h"

namespace {

struct Outcome : fake::Outcome {
    ReadAheadCounts counts;  // of this run
};

// readers: ZWIL_THREADS for the run ("1": the main thread reads alone).
Outcome runOn(const std::vector<std::pair<std::string, std::string>>& tree,
              const std::vector<std::string>& options, ComparisonMethod method, const char* readers = "") {
    fake::reset();
    fake::setEnvironment("ZWIL_THREADS", readers);
    for (const auto& file : tree) fake::addFile(file.first, file.second);
    Outcome o;
    static_cast<fake::Outcome&>(o) = fake::runOverData(options, method);
    o.counts = readAheadCounts();
    return o;
}

std::string bytes(std::mt19937& random, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

// Another content of the same size and byte sum: its first two bytes
// swapped (or, where they are equal, both changed by one bit).
std::string permutationOf(const std::string& content) {
    std::string other = content;
    std::swap(other[0], other[1]);
    if (other == content) other[0] = static_cast<char>(other[0] ^ 1), other[1] = static_cast<char>(other[1] ^ 1);
    return other;
}

// The grouped run against the pairwise turns, both with readers; the read
// counts are the grouped run's.
Outcome expectPairwiseResults(const std::vector<std::pair<std::string, std::string>>& tree,
                              const std::vector<std::string>& options, const std::string& duplicates) {
    const Outcome pairwise = runOn(tree, options, ComparisonMethod::Pairwise);
    const Outcome grouped = runOn(tree, options, ComparisonMethod::Grouped);
    EXPECT_EQ(grouped.exitCode, 0);
    EXPECT_EQ(grouped.exitCode, pairwise.exitCode);
    EXPECT_EQ(grouped.all, pairwise.all);
    EXPECT_NE(grouped.all.find("Doppelt     Dateien       : " + duplicates + "\r\n"), std::string::npos)
        << grouped.all;
    return grouped;
}

// The default readers, as a user gets them.
class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override { fake::useThreads(); }
    void TearDown() override { fake::useThreads(false); }
};

// Sixty runs of one size and checksum, each of three copies and two copies
// of a permutation of them: every run but the first is planned ahead (five
// samples, then the first turn of each of its two classes: three pairs), and
// what was read ahead is taken.
TEST_F(ReadAhead, LaterRunsAreReadAheadByTheirPlans) {
    std::mt19937 random(11);
    std::vector<std::pair<std::string, std::string>> tree;
    for (int run = 0; run < 60; ++run) {
        const std::string content = bytes(random, 100 + static_cast<std::size_t>(run) * 7);
        const std::string other = permutationOf(content);
        const std::string folder = "/data/r" + std::to_string(run) + "/";
        tree.push_back({folder + "a", content});
        tree.push_back({folder + "b", other});
        tree.push_back({folder + "c", content});
        tree.push_back({folder + "d", other});
        tree.push_back({folder + "e", content});
    }
    const Outcome grouped = expectPairwiseResults(tree, {}, "180");
    EXPECT_GE(grouped.counts.handedInAhead, 59u * 8u / 2u);
    EXPECT_GE(grouped.counts.takenAhead, grouped.counts.handedInAhead * 9u / 10u);
}

// With /l: forty runs of one checksum, each of a file, its copy, the file
// with zeros after it (the same checksum, a larger size), the file with
// more zeros, and a permutation of the file: runs of five are compared by
// their prefix hashes.
TEST_F(ReadAhead, LaterRunsWithMixedLengthsAreReadAhead) {
    std::mt19937 random(12);
    std::vector<std::pair<std::string, std::string>> tree;
    for (int run = 0; run < 40; ++run) {
        const std::string content = bytes(random, 200 + static_cast<std::size_t>(run) * 11);
        const std::string other = permutationOf(content);
        const std::string folder = "/data/l" + std::to_string(run) + "/";
        tree.push_back({folder + "a", content});
        tree.push_back({folder + "b", content});
        tree.push_back({folder + "c", content + std::string(3, '\0')});
        tree.push_back({folder + "d", content + std::string(9, '\0')});
        tree.push_back({folder + "e", other});
    }
    const Outcome grouped = expectPairwiseResults(tree, {"/l"}, "120");
    // Every run but the first: the first stretch of each of its five files,
    // and then its likely copies. A guess of a copy that the prefix hashes
    // tell apart (the permutation) is not taken.
    EXPECT_GE(grouped.counts.handedInAhead, 39u * 5u);
    EXPECT_GE(grouped.counts.takenAhead, grouped.counts.handedInAhead * 3u / 4u);
}

// A pause at the first poll of the comparison, during which the first file
// of every run grows: each run then finds a file of another size among its
// samples, is compared pairwise, and leaves the samples read ahead after
// that file untaken.
std::vector<std::pair<std::string, std::string>> growing;
bool grown = false;

void growAtComparison(uint64_t) {
    if (grown || fake::console().find("Vergleiche Dateien") == std::string::npos) return;
    grown = true;
    fake::pressKey(' ');
    fake::whenKeysReachHere([] {
        for (const auto& file : growing) fake::rewriteFile(file.first, file.second + "+");
    });
    fake::pressKey(' ');
}

// The reads no run takes are dropped at the end of their run: left in
// flight, those of fifteen hundred runs would take every slot, and the runs
// after them would be read ahead no more. Grouped and pairwise, the run
// names the grown files and finds the same copies.
TEST_F(ReadAhead, ReadsNobodyTakesAreDroppedAtTheirRunsEnd) {
    std::mt19937 random(13);
    std::vector<std::pair<std::string, std::string>> tree;
    growing.clear();
    constexpr int runs = 1500;
    for (int run = 0; run < runs; ++run) {
        const std::string content = bytes(random, 10 + static_cast<std::size_t>(run));
        const std::string folder = "/data/g" + std::to_string(run) + "/";
        growing.push_back({folder + "a", content});
        for (const char* name : {"a", "b", "c", "d", "e"}) tree.push_back({folder + name, content});
    }
    Outcome outcomes[2];
    const ComparisonMethod methods[] = {ComparisonMethod::Pairwise, ComparisonMethod::Grouped};
    for (int m = 0; m < 2; ++m) {
        grown = false;
        setStepPollObserver(growAtComparison);
        outcomes[m] = runOn(tree, {}, methods[m]);
        setStepPollObserver(nullptr);
        ASSERT_TRUE(grown);
    }
    EXPECT_EQ(outcomes[1].all, outcomes[0].all);
    EXPECT_NE(outcomes[1].all.find("Doppelt     Dateien       : " + std::to_string(3 * runs) + "\r\n"),
              std::string::npos)
        << outcomes[1].all.substr(0, 2000);
    EXPECT_NE(outcomes[1].all.find("Warnung! Datei ver\x84ndert, \x81" "bersprungen: "), std::string::npos);
    EXPECT_GE(outcomes[1].counts.handedInAhead, (runs - 1) * 5u);
}

// The runs after the first group: a file of each grows and another goes (or
// the original goes) once their pairs were compared ahead, and before their
// turns come, with no key pressed. Each file found identical is looked at
// again where a single reader opens it, and the original before its group
// is written, so the default readers name them, as one reader does, and
// write no group of them.
constexpr int changingRuns = 30;
bool changed = false;

void changeTheRunsToCome(uint64_t) {
    const std::string& shown = fake::console();
    if (changed || shown.find("  /data/s") == std::string::npos) return;
    changed = true;
    fake::whenKeysReachHere([] {
        for (int run = 0; run < changingRuns; ++run) {
            const std::string folder = "/data/s" + std::to_string(run) + "/";
            if (fake::console().find("  " + folder) != std::string::npos) continue;  // its group is written
            if (run % 3 == 0) {
                fake::removeFile(folder + "a");  // the original: b and c are a group
                continue;
            }
            fake::rewriteFile(folder + "b", "grown");
            fake::removeFile(folder + "c");
        }
    });
}

TEST_F(ReadAhead, AFileChangedAfterItsReadAheadIsLeftOutAsOneReaderLeavesItOut) {
    std::mt19937 random(14);
    std::vector<std::pair<std::string, std::string>> tree;
    for (int run = 0; run < changingRuns; ++run) {
        const std::string content = bytes(random, 100 + static_cast<std::size_t>(run) * 7);
        const std::string folder = "/data/s" + std::to_string(run) + "/";
        // Five of one size: with /l, compared by their prefix hashes.
        for (const char* name : {"a", "b", "c", "d", "e"}) tree.push_back({folder + name, content});
    }
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"/l"}}) {
    Outcome outcomes[2];
    const char* readers[] = {"1", ""};
    for (int r = 0; r < 2; ++r) {
        changed = false;
        setStepPollObserver(changeTheRunsToCome);
        outcomes[r] = runOn(tree, options, ComparisonMethod::Grouped, readers[r]);
        setStepPollObserver(nullptr);
        fake::setEnvironment("ZWIL_THREADS", "");
        ASSERT_TRUE(changed);
    }
    EXPECT_EQ(outcomes[1].all, outcomes[0].all);
    EXPECT_GE(outcomes[1].counts.takenAhead, 2u * (changingRuns - 2));
    std::size_t grown = 0, gone = 0;
    for (std::size_t at = 0; (at = outcomes[1].all.find("Warnung! Datei ver\x84ndert", at + 1)) != std::string::npos;)
        grown = grown + 1;
    for (std::size_t at = 0; (at = outcomes[1].all.find("Warnung! Datei nicht lesbar", at + 1)) != std::string::npos;)
        gone = gone + 1;
    // Console and REPORT.TXT each name the two files of most runs, and the
    // original of every third.
    EXPECT_GE(grown, 2u * (changingRuns * 2 / 3 - 2));
    EXPECT_GE(gone, grown + 2u * (changingRuns / 3 - 1));
    }
}

// Runs of two copies, each one pair. Once the first group is written (all
// later pairs are handed in ahead by then), the main thread waits at its
// poll until a reader has read both files of the sixth, the seventh and the
// ninth run to their ends; then the second file of the sixth run grows, the
// original of the seventh goes, and both files of the ninth grow. Their
// reads found them identical: only the last looks, at the member and at the
// original before its group is written, find what one reader finds when it
// opens them in their turns. One reader opens the original of a pair first:
// of the ninth run it names the original alone, and its member, then the
// last of its run, is compared with nothing.
constexpr int pairRuns = 10;
bool waitForReaders = false;  // the run has readers, whose reads are waited for
bool pairsChanged = false;
bool pairsReadAhead = false;

std::string pairFile(int run, const char* name) { return "/data/p" + std::to_string(run) + "/" + name; }

bool readAheadByAReader() {
    for (int run : {5, 6, 8})
        for (const char* name : {"a", "b"})
            if (!fake::readByAReader(pairFile(run, name))) return false;
    return true;
}

void changePairsReadAhead(uint64_t) {
    if (pairsChanged || fake::console().find("  /data/p") == std::string::npos) return;
    pairsChanged = true;
    if (waitForReaders) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(pairsReadAhead = readAheadByAReader()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fake::whenKeysReachHere([] {
        fake::rewriteFile(pairFile(5, "b"), "grown");
        fake::removeFile(pairFile(6, "a"));
        fake::rewriteFile(pairFile(8, "a"), "grown");
        fake::rewriteFile(pairFile(8, "b"), "grown");
    });
}

TEST_F(ReadAhead, APairChangedAfterAReaderReadItIsLookedAtAgainBeforeItsGroupIsWritten) {
    std::mt19937 random(15);
    std::vector<std::pair<std::string, std::string>> tree;
    for (int run = 0; run < pairRuns; ++run) {
        const std::string content = bytes(random, 100 + static_cast<std::size_t>(run) * 7);
        tree.push_back({pairFile(run, "a"), content});
        tree.push_back({pairFile(run, "b"), content});
    }
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"/l"}}) {
        Outcome outcomes[2];
        const char* readers[] = {"1", ""};
        for (int r = 0; r < 2; ++r) {
            pairsChanged = pairsReadAhead = false;
            waitForReaders = r == 1;
            setStepPollObserver(changePairsReadAhead);
            outcomes[r] = runOn(tree, options, ComparisonMethod::Grouped, readers[r]);
            setStepPollObserver(nullptr);
            fake::setEnvironment("ZWIL_THREADS", "");
            ASSERT_TRUE(pairsChanged);
        }
        ASSERT_TRUE(pairsReadAhead) << "the pairs of the sixth, seventh and ninth run were not read ahead";
        EXPECT_EQ(outcomes[1].all, outcomes[0].all);
        // One reader names the grown member and the original gone, and
        // writes no group of either run.
        const std::string& all = outcomes[0].all;
        EXPECT_NE(all.find("Warnung! Datei ver\x84ndert, \x81" "bersprungen: "), std::string::npos) << all;
        EXPECT_NE(all.find("Warnung! Datei nicht lesbar"), std::string::npos) << all;
        EXPECT_EQ(all.find("  /data/p5/"), std::string::npos) << all;
        EXPECT_EQ(all.find("  /data/p6/"), std::string::npos) << all;
        EXPECT_NE(all.find("  /data/p7/"), std::string::npos) << all;
        EXPECT_EQ(all.find("  /data/p8/"), std::string::npos) << all;
        EXPECT_NE(all.find("Warnung! Datei ver\x84ndert, \x81" "bersprungen: /data/p8/a"), std::string::npos) << all;
        EXPECT_EQ(all.find("/data/p8/b"), std::string::npos) << all;
    }
}

}  // namespace
