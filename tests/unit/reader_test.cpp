// The number of readers (what ZWIL_THREADS sets, and the default) and the
// pool's hand-over: every task done once, its job handed back whole, and
// the main thread kept busy while it waits. The thread-sanitizer build runs
// these.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "reader/reader_pool.h"

namespace {

struct CountCase {
    const char* setting;
    uint32_t processors;
    uint32_t readers;
};

TEST(ReaderCount, SettingAndDefault) {
    const CountCase cases[] = {
        {"1", 15, 1},        // the plain engine
        {"8", 2, 8},         // the setting, whatever the machine
        {"64", 4, 64},
        {"65", 4, 64},       // more than the pool holds
        {"99999999999999999999", 4, 64},
        {nullptr, 15, 24},   // unset: at least 24, for the reads a cold disk keeps waiting
        {"", 16, 24},
        {"0", 8, 24},        // not a count: the default
        {"-3", 8, 24},
        {"+3", 8, 24},
        {" 3", 8, 24},
        {"3x", 8, 24},
        {"acht", 8, 24},
        {nullptr, 1, 24},
        {nullptr, 40, 30},   // three for every four processors
        {nullptr, 128, 64},  // at most what the pool holds
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(readerCountFor(c.setting, c.processors), c.readers)
            << "ZWIL_THREADS=" << (c.setting ? c.setting : "(unset)") << ", "
            << c.processors << " processors";
}

TEST(ReaderCount, TheMainThreadKeepsAProcessor) {
    const uint32_t cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {8, 6}, {15, 11}, {16, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(eagerReaderCountFor(c[0]), c[1]) << c[0] << " processors";
}

struct Job {
    std::atomic<bool> begun{false};
    uint32_t input = 0;
    uint64_t output = 0;
    uint32_t runs = 0;
    uint32_t sleepMilliseconds = 0;
};

// Works through the buffers as a read does, then leaves a result that only
// this input gives.
void work(void* job, ReaderBuffers& buffers) {
    Job& j = *static_cast<Job*>(job);
    j.begun.store(true);
    std::memset(buffers.a, static_cast<int>(j.input & 0xFF), 4096);
    uint64_t sum = 0;
    for (int i = 0; i < 4096; ++i) sum += buffers.a[i];
    if (j.sleepMilliseconds != 0) std::this_thread::sleep_for(std::chrono::milliseconds(j.sleepMilliseconds));
    j.output = sum * 1000003u + j.input;
    j.runs = j.runs + 1;
}

uint32_t waitCalls = 0;
void countWait() { waitCalls = waitCalls + 1; }

// Runs jobs through the window the comparison keeps: hands in while there
// is room, takes the oldest, every urgentEvery-th task urgent (0: none).
void runJobs(std::vector<Job>& jobs, std::size_t urgentEvery) {
    std::vector<ReadTicket> tickets(jobs.size());
    std::size_t handed = 0, taken = 0;
    while (taken < jobs.size()) {
        while (handed < jobs.size() && readHasRoom()) {
            jobs[handed].input = static_cast<uint32_t>(handed);
            const bool urgent = urgentEvery != 0 && handed % urgentEvery == 0;
            tickets[handed] = submitRead(work, &jobs[handed], urgent);
            ++handed;
        }
        awaitRead(tickets[taken], countWait);
        EXPECT_TRUE(readFinished(tickets[taken]));
        finishRead(tickets[taken]);
        ++taken;
    }
}

TEST(ReaderPool, EveryTaskIsDoneOnceAndItsJobHandedBack) {
    startReaders(8);
    ASSERT_TRUE(readerThreadsRun());
    std::vector<Job> jobs(20000);
    runJobs(jobs, 3);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_EQ(jobs[i].runs, 1u) << "task " << i;
        ASSERT_EQ(jobs[i].output, (i & 0xFF) * 4096 * 1000003u + i) << "task " << i;
    }
}

// The scan's readers and the comparison's take turns: those running end and
// new ones start, and no task is lost or done twice on the way.
TEST(ReaderPool, ReadersOfEitherKindDoEveryTask) {
    startReaders(8);
    ASSERT_TRUE(readerThreadsRun());
    for (ReaderFiles kind : {ReaderFiles::OwnEach, ReaderFiles::Shared, ReaderFiles::OwnEach,
                             ReaderFiles::OwnEach, ReaderFiles::Shared}) {
        useReaders(kind);
        ASSERT_TRUE(readerThreadsRun());
        std::vector<Job> jobs(3000);
        runJobs(jobs, 0);
        for (std::size_t i = 0; i < jobs.size(); ++i)
            ASSERT_EQ(jobs[i].runs, 1u) << "task " << i;
    }
}

TEST(ReaderPool, TheMainThreadKeepsPollingWhileItWaits) {
    startReaders(2);
    ASSERT_TRUE(readerThreadsRun());
    Job slow;
    slow.sleepMilliseconds = 200;
    waitCalls = 0;
    const ReadTicket ticket = submitRead(work, &slow, true);
    // A task no reader has begun the main thread does itself.
    while (!slow.begun.load()) std::this_thread::yield();
    awaitRead(ticket, countWait);
    finishRead(ticket);
    EXPECT_EQ(slow.runs, 1u);
    // About one call a millisecond; a loaded machine makes fewer.
    EXPECT_GE(waitCalls, 10u);
}

}  // namespace
