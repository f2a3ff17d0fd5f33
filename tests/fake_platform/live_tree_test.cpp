// A tree that changes while ZWIL runs, at every keyboard poll of a run: Space
// is pressed there, a file is changed during the pause (rewritten with
// another content of its size and byte sum, grown, shrunk, deleted, or put
// behind a link) and Space ends the pause. Whatever the readers had read
// ahead of the pause is read anew after it, so the run with eight readers
// gives what the run with one reader gives: the console, every result file,
// the exit code, and how many polls the run made (a read replayed after a
// pause that skipped a poll would make fewer).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/compare_reads.h"
#include "compare/read_types.h"
#include "console/console.h"
#include "tests/fake_platform/fake_platform.h"
#include "tests/fake_platform/whole_run.h"

namespace {

using Tree = std::vector<std::pair<std::string, std::string>>;

struct Change {
    const char* what;
    std::function<void(const std::string& path, const std::string& content)> apply;
};

// Another content of the same size and byte sum.
std::string permutationOf(const std::string& content) {
    std::string other = content;
    std::swap(other[0], other[other.size() - 1]);
    if (other == content) other[0] = static_cast<char>(other[0] + 1), other[1] = static_cast<char>(other[1] - 1);
    return other;
}

const Change changes[] = {
    {"rewritten, same size and sum",
     [](const std::string& path, const std::string& content) { fake::rewriteFile(path, permutationOf(content)); }},
    {"grown", [](const std::string& path, const std::string& content) { fake::rewriteFile(path, content + "z"); }},
    {"shrunk",
     [](const std::string& path, const std::string& content) {
         fake::rewriteFile(path, content.substr(0, content.size() / 2));
     }},
    {"deleted", [](const std::string& path, const std::string&) { fake::removeFile(path); }},
    {"replaced by a link", [](const std::string& path, const std::string&) { fake::replaceByLink(path); }},
};

// The poll at which the tree changes, 0 for none; with atWait, the tree
// changes instead at the first poll the main thread makes while it waits
// for a reader whose read a single reader makes at that step poll or a
// later one, and changedAt says at which (0: no such wait came). How many
// polls the run made, and how many runs changed at a wait.
uint64_t changeAt = 0;
bool atWait = false;
bool changeMade = false;
uint64_t changedAt = 0;
uint64_t pollsMade = 0;
uint64_t changesAtWaits = 0;
std::function<void()> changeToMake;

void pauseAndChange() {
    changeMade = true;
    fake::pressKey(' ');
    fake::whenKeysReachHere(changeToMake);
    fake::pressKey(' ');
}

void observePoll(uint64_t poll) {
    pollsMade = poll;
    if (!atWait && poll == changeAt && !changeMade) pauseAndChange();
}

// The scan polls for a file and then waits for its read, which a single
// reader makes after that poll; the comparison waits for a read and then
// makes its polls, the first of which a single reader makes before it.
void observeWait(uint64_t stepPollsBefore) {
    const bool comparing = fake::console().find("Vergleiche Dateien") != std::string::npos;
    const uint64_t singleReadersPoll = stepPollsBefore + (comparing ? 1 : 0);
    if (!atWait || changeMade || changeAt == 0 || singleReadersPoll < changeAt) return;
    changesAtWaits = changesAtWaits + 1;
    changedAt = singleReadersPoll;
    pauseAndChange();
}

struct LiveRun {
    const char* what;
    Tree tree;
    std::vector<std::string> options;
    std::size_t changed;  // the file of the tree that changes
};

std::string runWith(const char* threads, const LiveRun& run, uint64_t at, const Change* change, bool waiting = false) {
    fake::reset();
    atWait = waiting;
    changeMade = false;
    changedAt = 0;
    fake::setEnvironment("ZWIL_THREADS", threads);
    for (const auto& file : run.tree) fake::addFile(file.first, file.second);
    const auto& target = run.tree[run.changed];
    changeAt = at;
    changeToMake = [&] {
        if (change != nullptr) change->apply(target.first, target.second);
    };
    setStepPollObserver(observePoll);
    setWaitPollObserver(observeWait);
    const fake::Outcome o = fake::runOverData(run.options, ComparisonMethod::Grouped);
    setStepPollObserver(nullptr);
    setWaitPollObserver(nullptr);
    fake::setEnvironment("ZWIL_THREADS", "");
    return "exit " + std::to_string(o.exitCode) + ", polls " + std::to_string(pollsMade) + "\n" + o.all;
}

std::string filled(std::size_t size, char c) { return std::string(size, c); }

// A run without the pause's prompt: where it stands among the lines depends
// on when the key came, which a wait poll makes earlier than the step poll
// a single reader sees it at (the main thread may write a line between the
// two); everything else must be the same.
std::string withoutPrompt(std::string all) {
    const std::string prompt = "Bitte Taste dr\x81" "cken..\r";
    const std::size_t at = all.find(prompt);
    if (at != std::string::npos) all.erase(at, prompt.size());
    return all;
}

// The sanitizers make a run several times slower (the thread sanitizer about
// ten times): their builds walk every stride-th poll, each kind of change
// from another offset, so that every poll still meets one kind, and the
// first and the last poll meet every kind. The normal build walks every
// poll with every kind.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint64_t pollStride = 6;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr uint64_t pollStride = 6;
#else
constexpr uint64_t pollStride = 1;
#endif
#else
constexpr uint64_t pollStride = 1;
#endif

// The polls from first to last at which the kind of change numbered kind is
// made.
std::vector<uint64_t> pollsToWalk(uint64_t first, uint64_t last, std::size_t kind) {
    std::vector<uint64_t> walked;
    for (uint64_t at = first; at <= last; ++at)
        if (at == first || at == last || (at + kind) % pollStride == 0) walked.push_back(at);
    return walked;
}

// Small runs of each way of comparing: a pair, a run sorted into classes (a
// copy, a permutation and a file of another sample), /l with the pairwise
// turns and with prefix hashes, a pair of three blocks, and three files of
// three blocks and one sample, whose contents are hashed: their reads on a
// reader are tasks of several blocks that the main thread replays.
std::vector<LiveRun> runs() {
    const std::string text = "the same text, a little longer than a line";
    constexpr std::size_t b = compareBlockSize;
    const std::string block = filled(b, 'b') + filled(b, 'c') + filled(2 * b / 5, 'd');
    std::string middle = block;
    middle[b + b / 5] = 'd';
    middle[b + b / 5 + 1] = 'b';
    return {
        {"a pair", {{"/data/a", text}, {"/data/b", text}, {"/data/c", "another"}}, {}, 1},
        {"classes",
         {{"/data/a", filled(9000, 'x')},
          {"/data/b", filled(9000, 'x')},
          {"/data/c", permutationOf(filled(8999, 'x') + "y")},
          {"/data/d", filled(8999, 'x') + "y"},
          {"/data/e", filled(9000, 'x')}},
         {},
         0},
        {"/l, turns", {{"/data/a", text}, {"/data/b", text + filled(5, '\0')}, {"/data/c", text}}, {"/l"}, 2},
        {"/l, prefix hashes",
         {{"/data/a", text},
          {"/data/b", text + filled(3, '\0')},
          {"/data/c", text},
          {"/data/d", text + filled(9, '\0')},
          {"/data/e", permutationOf(text)},
          {"/data/f", text + filled(9, '\0')}},
         {"/l"},
         3},
        {"three blocks", {{"/data/a", block}, {"/data/b", block}, {"/data/c", "x"}}, {}, 1},
        // One sample, so the whole contents are hashed, three blocks each.
        {"whole hashes", {{"/data/a", block}, {"/data/b", block}, {"/data/c", middle}}, {}, 1},
    };
}

// The readers read only while the main thread waits for them, which it
// then does at every read a reader holds: its polls there are walked too.
// Eight readers changing the tree at the first wait from poll `at` on
// against one reader changing it at the step poll that wait stands for
// (oneAt: one reader's run changed at `at`; none where no wait came).
void expectTheSameAtAWait(const LiveRun& run, uint64_t at, const Change* change, const std::string& oneAt) {
    const std::string eight = withoutPrompt(runWith("8", run, at, change, true));
    const uint64_t singleReadersPoll = changedAt;
    const std::string one = singleReadersPoll == at ? oneAt : runWith("1", run, singleReadersPoll, change, false);
    ASSERT_EQ(eight, withoutPrompt(one)) << run.what << ", " << (change ? change->what : "a pause")
                                         << " at the first wait from poll " << at << " (poll " << singleReadersPoll
                                         << ")";
}

class LiveTree : public ::testing::Test {
protected:
    void SetUp() override {
        fake::useThreads();
        fake::readersReadOnlyWhileTheMainThreadWaits();
    }
    void TearDown() override {
        fake::readersReadOnlyWhileTheMainThreadWaits(false);
        fake::useThreads(false);
    }
};

// One pause without a change, then every change at every step poll and at
// the first wait before it (at the polls of pollsToWalk in the
// thread-sanitizer build).
TEST_F(LiveTree, EveryPollGivesWhatOneReaderGives) {
    uint64_t changesAtLongWaits = 0;
    for (const LiveRun& run : runs()) {
        changesAtWaits = 0;
        const std::string unchanged = runWith("1", run, 0, nullptr);
        const uint64_t polls = pollsMade;
        ASSERT_GT(polls, 3u) << run.what;
        EXPECT_EQ(runWith("8", run, 0, nullptr), unchanged) << run.what;
        for (const Change* change = nullptr; change != std::end(changes); change = change == nullptr ? changes : change + 1) {
            const std::vector<uint64_t> walked =
                pollsToWalk(1, polls, change == nullptr ? 0 : static_cast<std::size_t>(change - changes) + 1);
            std::vector<std::string> one;
            for (uint64_t at : walked) one.push_back(runWith("1", run, at, change));
            for (std::size_t i = 0; i < walked.size(); ++i) {
                const std::string eight = runWith("8", run, walked[i], change);
                ASSERT_EQ(eight, one[i]) << run.what << ", " << (change ? change->what : "a pause") << " at poll "
                                         << walked[i];
                expectTheSameAtAWait(run, walked[i], change, one[i]);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        if (run.tree[0].second.size() > static_cast<std::size_t>(compareBlockSize))
            changesAtLongWaits = changesAtLongWaits + changesAtWaits;
    }
    // Reads of several blocks are waited for (small ones often end before
    // the main thread asks for them).
    EXPECT_GT(changesAtLongWaits, 0u);
}

// A pair of twelve blocks: after its first task its further blocks go in
// stretches of eight, several in flight. A pause at each of its polls, with
// a late rewrite of one file (its size and sum kept) or a shrink of it, gives
// what one reader gives, and the stretches were read.
TEST_F(LiveTree, ManyBlocksOfOnePairGiveWhatOneReaderGives) {
    std::string twelve;
    constexpr std::size_t b = compareBlockSize;
    for (char c = 'a'; c < 'a' + 12; ++c) twelve += filled(b, c);
    std::string late = twelve;
    late[11 * b + 7] = static_cast<char>(late[11 * b + 7] + 1);
    late[11 * b + 8] = static_cast<char>(late[11 * b + 8] - 1);
    // In the first stretch after the first task: a stretch that counted its
    // blocks read before a pause taken while the main thread waited for it
    // would find the two files identical.
    std::string early = twelve;
    const std::size_t inStretch = static_cast<std::size_t>(blocksPerTask + 1) * b + 7;
    early[inStretch] = static_cast<char>(early[inStretch] + 1);
    early[inStretch + 1] = static_cast<char>(early[inStretch + 1] - 1);
    const LiveRun run{"twelve blocks", {{"/data/a", twelve}, {"/data/b", twelve}, {"/data/c", "x"}}, {}, 1};
    const Change rewrittenLate{"rewritten late, same size and sum",
                               [&](const std::string& path, const std::string&) { fake::rewriteFile(path, late); }};
    const Change rewrittenEarly{"rewritten in a stretch, same size and sum",
                                [&](const std::string& path, const std::string&) { fake::rewriteFile(path, early); }};
    const std::string unchanged = runWith("1", run, 0, nullptr);
    const uint64_t polls = pollsMade;
    EXPECT_EQ(runWith("8", run, 0, nullptr), unchanged);
    EXPECT_GE(readAheadCounts().blocksInStretches, 3u);
    std::size_t kind = 0;
    changesAtWaits = 0;
    for (const Change* change : {&rewrittenLate, &rewrittenEarly, &changes[2]}) {
        for (uint64_t at : pollsToWalk(polls > 16 ? polls - 16 : 1, polls, kind++)) {
            const std::string one = runWith("1", run, at, change);
            ASSERT_EQ(runWith("8", run, at, change), one) << change->what << " at poll " << at;
            expectTheSameAtAWait(run, at, change, one);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_GT(changesAtWaits, 0u);
}

}  // namespace
