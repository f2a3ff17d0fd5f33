// With /l, the comparison through prefix hashes must give what the pairwise
// turns give, byte for byte: the console, every result file and the exit
// code, on many generated trees, also where files changed after the scan
// (shrunk, grown, rewritten), where the turns end the run with a length
// error naming a file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalog/file_table.h"
#include "compare/compare.h"
#include "tests/fake_platform/fake_platform.h"
#include "tests/fake_platform/whole_run.h"

namespace {

struct Made {
    std::string path, content;
    bool changes = false;
    std::string later;
};

using fake::Outcome;

Outcome runOn(const std::vector<Made>& tree, const std::vector<std::string>& options, ComparisonMethod method) {
    fake::reset();
    for (const Made& m : tree) {
        fake::File& f = fake::addFile(m.path, m.content);
        f.changesAfterScan = m.changes;
        f.laterContent = m.later;
    }
    return fake::runOverData(options, method);
}

std::string randomBytes(std::mt19937& random, std::size_t n, int alphabet) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() % static_cast<unsigned>(alphabet));
    return s;
}

// A tree where many files are starts of others: prefixes of a few bases of
// a small alphabet (so checksums of a short prefix agree), copies, files
// that run past the first stretches of 4 and 12 KiB, and a few files that
// change after the scan.
std::vector<Made> makeTree(std::mt19937& random, bool changes) {
    std::vector<std::string> bases;
    const int baseCount = 1 + static_cast<int>(random() % 4);
    for (int b = 0; b < baseCount; ++b) {
        std::size_t n = random() % 3 == 0 ? 14000 + random() % 6000 : 50 + random() % 5000;
        bases.push_back(randomBytes(random, n, 1 + static_cast<int>(random() % 3)));
    }
    std::vector<Made> tree;
    const int files = 5 + static_cast<int>(random() % 60);
    for (int i = 0; i < files; ++i) {
        Made m;
        m.path = "/data/d" + std::to_string(random() % 3) + "/f" + std::to_string(i);
        if (!tree.empty() && random() % 5 == 0) {
            m.content = tree[random() % tree.size()].content;  // a copy
        } else {
            const std::string& base = bases[random() % bases.size()];
            m.content = base.substr(0, random() % (base.size() + 1));
            if (random() % 4 == 0) m.content += randomBytes(random, 1 + random() % 40, 3);
        }
        tree.push_back(m);
    }
    if (changes) {
        for (int c = 0; c < 1 + static_cast<int>(random() % 2); ++c) {
            Made& m = tree[random() % tree.size()];
            m.changes = true;
            switch (random() % 3) {
                case 0: m.later = m.content.substr(0, random() % (m.content.size() + 1)); break;
                case 1: m.later = m.content + randomBytes(random, 1 + random() % 5000, 2); break;
                default:
                    m.later = m.content;
                    if (!m.later.empty()) m.later[random() % m.later.size()] ^= 1;
            }
        }
    }
    return tree;
}

// The catalogue after the run: every entry still holds the checksum of its
// file's first prefix bytes (the comparison borrows the field).
void expectChecksumsKept(const std::vector<Made>& tree, std::size_t prefix, const std::string& what) {
    for (int32_t i = 0; i < fileCount; ++i) {
        const FileEntry& e = entryAt(i);
        for (const Made& m : tree) {
            if (m.path != e.path.str()) continue;
            int32_t sum = 0;
            for (char c : m.content.substr(0, prefix)) sum += static_cast<uint8_t>(c);
            EXPECT_EQ(e.checksum, sum) << what << ": " << m.path;
        }
    }
}

void expectSame(const std::vector<Made>& tree, const std::vector<std::string>& options, const std::string& what) {
    Outcome pairwise = runOn(tree, options, ComparisonMethod::Pairwise);
    Outcome prefix = runOn(tree, options, ComparisonMethod::Grouped);
    const std::string& option = options[0];
    expectChecksumsKept(tree, option == "/l" ? 30000 : std::stoul(option.substr(3)), what);
    EXPECT_EQ(prefix.exitCode, pairwise.exitCode) << what;
    EXPECT_EQ(prefix.all, pairwise.all) << what;
}

TEST(PrefixComparison, GeneratedTreesGiveWhatThePairwiseTurnsGive) {
    const std::vector<std::vector<std::string>> optionSets = {{"/l"}, {"/l:1"}, {"/l:8"}, {"/l:100"}};
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 random(seed);
        const bool changes = seed % 3 == 0;
        std::vector<Made> tree = makeTree(random, changes);
        const std::vector<std::string>& options = optionSets[seed % optionSets.size()];
        expectSame(tree, options, "seed " + std::to_string(seed) + (changes ? ", files changed" : ""));
    }
}

// Files of i zero bytes and then one byte 5: none is the start of another;
// across the stretches' ends, with copies and with the zeros alone.
TEST(PrefixComparison, ZeroPrefixesAcrossTheStretches) {
    std::vector<Made> tree;
    for (int i : {0, 1, 2, 3, 255, 256, 257, 4095, 4096, 4097, 12287, 12288, 12289, 20000}) {
        tree.push_back({"/data/z/f" + std::to_string(i), std::string(static_cast<std::size_t>(i), '\0') + "\5", false, ""});
        if (i % 2 == 1) tree.push_back({"/data/z/g" + std::to_string(i), tree.back().content, false, ""});
        if (i % 3 == 0) tree.push_back({"/data/z/h" + std::to_string(i), std::string(static_cast<std::size_t>(i), '\0'), false, ""});
    }
    for (const std::vector<std::string>& options : {std::vector<std::string>{"/l"}, {"/l:1"}}) {
        expectSame(tree, options, options[0]);
        std::vector<Made> changed = tree;
        changed[5].changes = true;  // a file of 4,096 zeros and a 5 loses its 5
        changed[5].later = std::string(4096, '\0');
        expectSame(changed, options, options[0] + ", a file shortened");
    }
}

// 400 files of i zero bytes and a 5, none the start of another: the pairwise
// turns open the files of all 79,800 pairs; the prefix hashes read each file
// a few times, whatever the run's length.
TEST(PrefixComparison, ARunOfDistinctLengthsIsNotComparedPairByPair) {
    std::vector<Made> tree;
    for (int i = 0; i < 400; ++i)
        tree.push_back({"/data/f" + std::to_string(i), std::string(static_cast<std::size_t>(i) * 20, '\0') + "\5", false, ""});
    Outcome prefix = runOn(tree, {"/l"}, ComparisonMethod::Grouped);
    EXPECT_EQ(prefix.exitCode, 0);
    EXPECT_LE(fake::comparisonOpens(), 4u * tree.size());
    EXPECT_EQ(prefix.all, runOn(tree, {"/l"}, ComparisonMethod::Pairwise).all);
}

}  // namespace
