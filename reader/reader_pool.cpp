// The reader pool: tasks wait in two queues, first in, first out, and an
// idle reader takes the oldest urgent task, else the oldest of the others.
// The main thread waits for precisely the task it needs next, in its own
// order. Slots, queues and buffers are reserved once: nothing is allocated
// per task.
//
// The queues are guarded by one lock; a task's end is a flag. A reader takes
// its fair share of the tasks waiting at once, up to batchMost, so that one
// directory's files mostly go to one reader and the lock is taken seldom. A
// reader that finds nothing looks a few microseconds longer and then sleeps
// on a semaphore of its own, which the main thread signals when it hands a
// task in: an idle reader costs no processor time. The reader that went to
// sleep last is woken first: on a warm cache a few readers do all the work
// on processors whose caches hold what they touch, and the others sleep.
// The main thread, waiting for a result, sleeps on another semaphore in
// steps of a millisecond and keeps the keyboard and the console going
// between them (the caller's whileWaiting).
//
// The readers of the scan may keep their files to themselves (useReaders):
// then each opens and closes without waiting for the lock the system keeps
// on a table of files shared by all threads, which cost the scan more than
// the reads. The readers of the comparison share the main thread's files.
// A change of kind lets the readers end and starts as many anew.
//
// Tasks handed in wake readers, one for every tasksPerReader waiting (a
// heavy task, a block of a big file, one for each), up to about one for
// every processor the main thread leaves them. The others are
// woken when the main thread has waited so long for a result that the reads
// must be waiting for the device; then every waiting task gets a reader. A
// task that no reader has begun when the main thread needs it the main
// thread does itself. A warm
// cache is read without readers that compete with the main thread for
// processors, a cold one with many more reads in flight.
#include "reader/reader_pool.h"

#include <atomic>
#include <cstdlib>

#include "platform/platform.h"
#include "reader/thread_safety.h"

namespace {

constexpr uint32_t fewestDefaultReaders = 24;
// How long a reader looks for the next task before it goes to sleep, and
// the main thread for a result before it sleeps: some microseconds, about
// the time of a read of a small file from the cache. After a millisecond of
// waiting the main thread wakes every reader a waiting task can use.
constexpr uint32_t readerLookRounds = 2000;
constexpr uint32_t mainLookRounds = 20000;
// A task handed in wakes a reader only for every tasksPerReader tasks that
// wait: a reader woken for each task would sleep again after it.
constexpr uint32_t tasksPerReader = 32;
constexpr uint32_t waitStepMilliseconds = 1;
// The most tasks a reader takes at once: 16 small files, or 16 blocks when
// a queue of whole blocks is long.
constexpr uint32_t batchMost = 16;
constexpr ReadTicket nobody = -1;
// What a reader may hold open at once (a pair's two files and a look at a
// third name), and what stays for the main thread, the standard streams and
// the result files: a small limit of open files gets fewer readers.
constexpr uint32_t filesPerReader = 4;
constexpr uint32_t fileReserve = 32;

struct Slot {
    ReadTask task = nullptr;
    void* job = nullptr;
    std::atomic<bool> finished{false};
};

// Tickets handed in, oldest first (each queue is guarded by poolLock).
struct Queue {
    ReadTicket tickets[maxReadsInFlight];
    uint32_t queued = 0;
    uint32_t taken = 0;
    void push(ReadTicket ticket) {
        tickets[queued % maxReadsInFlight] = ticket;
        queued = queued + 1;
    }
    bool pop(ReadTicket& ticket) {
        if (taken == queued) return false;
        ticket = tickets[taken % maxReadsInFlight];
        taken = taken + 1;
        return true;
    }
    uint32_t size() const { return queued - taken; }
};

Slot slots[maxReadsInFlight];
int32_t freeSlots[maxReadsInFlight];  // the main thread's alone
int32_t freeCount = 0;
// The one lock of the pool: it guards the queues, the sleepers and the count
// of readers running, as the annotations say (a build with Clang checks them).
class CAPABILITY("mutex") PoolLock {
public:
    bool make() {
        lock_ = platform::createLock();
        return lock_ != nullptr;
    }
    void acquire() ACQUIRE() { platform::acquireLock(lock_); }
    void release() RELEASE() { platform::releaseLock(lock_); }

private:
    platform::Lock* lock_ = nullptr;
};
PoolLock poolLock;
Queue urgentQueue GUARDED_BY(poolLock), laterQueue GUARDED_BY(poolLock);
// Readers asleep that no signal is on its way to, the one that fell asleep
// last on top.
uint32_t sleepers[maxReaders] GUARDED_BY(poolLock);
uint32_t sleepingReaders GUARDED_BY(poolLock) = 0;
// readersRunning less sleepingReaders, written under poolLock, read by the
// readers without it to size their claims.
std::atomic<uint32_t> readersAwake{0};
std::atomic<uint32_t> tasksWaiting{0};  // tasks in the queues that nobody has claimed
platform::Semaphore* readerWakeUps[maxReaders] = {};
platform::Semaphore* resultReady = nullptr;
std::atomic<ReadTicket> awaited{nobody};  // the slot the main thread sleeps on
bool queueMade = false;
uint32_t readersMade = 0;   // the main thread's: readers with buffers and a semaphore
uint32_t readersRunning GUARDED_BY(poolLock) = 0;  // readers started that have not ended
uint32_t readersStarted = 0;  // the main thread's: how many run, or will again
bool retiring GUARDED_BY(poolLock) = false;  // readers that find nothing end
platform::Semaphore* readerEnded = nullptr;
ReaderFiles readerFiles GUARDED_BY(poolLock) = ReaderFiles::Shared;  // what a reader starting takes
ReaderFiles filesWanted = ReaderFiles::Shared;  // the main thread's: the kind from now on
uint32_t eagerReaders = 0;  // how many are woken for a task handed in
ReaderBuffers mainBuffers{nullptr, nullptr};
ReaderBuffers readerBuffers[maxReaders];
thread_local bool ownFilesHere = false;  // this thread is a reader with files of its own

// After readersRunning or sleepingReaders changed.
void countAwake() REQUIRES(poolLock) { readersAwake.store(readersRunning - sleepingReaders, std::memory_order_relaxed); }

ReaderBuffers newBuffers() {
    return ReaderBuffers{new uint8_t[readerBufferSize], new uint8_t[readerBufferSize]};
}

// A claim on one of the tasks waiting: whoever claims one then takes the
// oldest from the queues under the lock, so readers that look at once do not
// all queue for the lock.
bool claimTask() {
    uint32_t n = tasksWaiting.load(std::memory_order_relaxed);
    while (n != 0)
        if (tasksWaiting.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    return false;
}

// A reader's claim: its share of the tasks waiting among the readers awake,
// at least one and at most batchMost.
uint32_t claimShare() {
    uint32_t n = tasksWaiting.load(std::memory_order_relaxed);
    while (n != 0) {
        const uint32_t awake = readersAwake.load(std::memory_order_relaxed);
        uint32_t share = (n + awake - 1) / (awake == 0 ? 1 : awake);
        if (share > batchMost) share = batchMost;
        if (tasksWaiting.compare_exchange_weak(n, n - share, std::memory_order_relaxed)) return share;
    }
    return 0;
}

// With a claim.
ReadTicket takeTask() REQUIRES(poolLock) {
    ReadTicket ticket = nobody;
    if (!urgentQueue.pop(ticket)) laterQueue.pop(ticket);
    return ticket;
}

// With a claim on count tasks.
void takeTasks(uint32_t count, ReadTicket* tickets) REQUIRES(poolLock) {
    for (uint32_t i = 0; i < count; ++i) tickets[i] = takeTask();
}

uint32_t nextTasks(uint32_t reader, ReadTicket* tickets) {
    for (;;) {
        for (uint32_t i = 0; i < readerLookRounds; ++i) {
            if (tasksWaiting.load(std::memory_order_relaxed) == 0) continue;
            const uint32_t count = claimShare();
            if (count == 0) continue;
            poolLock.acquire();
            takeTasks(count, tickets);
            poolLock.release();
            return count;
        }
        poolLock.acquire();
        const uint32_t count = claimShare();
        if (count != 0) {
            takeTasks(count, tickets);
            poolLock.release();
            return count;
        }
        if (retiring) {
            readersRunning = readersRunning - 1;
            countAwake();
            poolLock.release();
            platform::signalSemaphore(readerEnded);
            return 0;
        }
        sleepers[sleepingReaders] = reader;
        sleepingReaders = sleepingReaders + 1;
        countAwake();
        poolLock.release();
        platform::waitSemaphore(readerWakeUps[reader]);
    }
}

void readerLoop(void* buffers) {
    ReaderBuffers& own = *static_cast<ReaderBuffers*>(buffers);
    const uint32_t reader = static_cast<uint32_t>(&own - readerBuffers);
    poolLock.acquire();
    ownFilesHere = readerFiles == ReaderFiles::OwnEach;
    poolLock.release();
    ReadTicket tickets[batchMost];
    for (;;) {
        const uint32_t count = nextTasks(reader, tickets);
        if (count == 0) return;  // retired
        for (uint32_t i = 0; i < count; ++i) {
            Slot& slot = slots[tickets[i]];
            slot.task(slot.job, own);
            slot.finished.store(true);
            if (awaited.load() == tickets[i]) platform::signalSemaphore(resultReady);
        }
    }
}

bool makeQueue() {
    const bool locked = poolLock.make();
    resultReady = platform::createSemaphore();
    readerEnded = platform::createSemaphore();
    if (!locked || resultReady == nullptr || readerEnded == nullptr) return false;
    for (int32_t i = 0; i < maxReadsInFlight; ++i) freeSlots[i] = maxReadsInFlight - 1 - i;
    freeCount = maxReadsInFlight;
    return true;
}

// Takes sleeping readers off the stack, the last asleep
// first, until `wanted` readers, or one for every perReader tasks that wait,
// are awake; with none awake one is taken. Returns how many were taken,
// into wake, to be signalled once the lock is released.
uint32_t readersToWake(uint32_t wanted, uint32_t perReader, uint32_t* wake) REQUIRES(poolLock) {
    uint32_t count = 0;
    const uint32_t waiting = urgentQueue.size() + laterQueue.size();
    const uint32_t useful = (waiting + perReader - 1) / perReader;
    while (sleepingReaders > 0) {
        const uint32_t awake = readersRunning - sleepingReaders;
        if (awake != 0 && (awake >= wanted || awake >= useful)) break;
        sleepingReaders = sleepingReaders - 1;
        wake[count] = sleepers[sleepingReaders];
        count = count + 1;
    }
    countAwake();
    return count;
}

void signalReaders(const uint32_t* wake, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) platform::signalSemaphore(readerWakeUps[wake[i]]);
}

void wakeEveryWaitingTask() {
    uint32_t wake[maxReaders];
    poolLock.acquire();
    const uint32_t count = readersToWake(readersRunning, 1, wake);
    poolLock.release();
    signalReaders(wake, count);
}

}  // namespace

uint32_t eagerReaderCountFor(uint32_t processors) {
    // The main thread keeps a processor of its own: readers woken for every
    // task compete with it.
    const uint32_t eager = processors / 4 * 3 + processors % 4 * 3 / 4;
    return eager == 0 ? 1 : eager;
}

uint32_t readerCountFor(const char* setting, uint32_t processors) {
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        unsigned long value = std::strtoul(setting, &end, 10);
        if (*end == '\0' && value >= 1 && setting[0] >= '0' && setting[0] <= '9')
            return value > maxReaders ? maxReaders : static_cast<uint32_t>(value);
    }
    const uint32_t count = processors / 4 * 3 + processors % 4 * 3 / 4;
    if (count < fewestDefaultReaders) return fewestDefaultReaders;
    return count > maxReaders ? maxReaders : count;
}

namespace {

// Starts up to count readers of the kind readerFiles says, on the buffers
// and semaphores of the first count; returns how many run.
uint32_t startThreads(uint32_t count) {
    uint32_t running = 0;
    if (count == 0) return 0;
    // The readers read the kind under the lock as they start.
    poolLock.acquire();
    readerFiles = filesWanted;
    poolLock.release();
    for (uint32_t i = 0; i < count; ++i) {
        // readersRunning counts before the thread may go to sleep
        poolLock.acquire();
        readersRunning = readersRunning + 1;
        countAwake();
        poolLock.release();
        if (!platform::startThread(readerLoop, &readerBuffers[i], filesWanted == ReaderFiles::OwnEach)) {
            poolLock.acquire();
            readersRunning = readersRunning - 1;
            countAwake();
            poolLock.release();
            break;
        }
        running = running + 1;
    }
    return running;
}

}  // namespace

namespace {

// Every reader ends once it finds nothing to do; those asleep are woken. No
// task may be in flight.
void endReaders() {
    if (readersStarted == 0) return;
    uint32_t wake[maxReaders];
    poolLock.acquire();
    retiring = true;
    uint32_t count = 0;
    while (sleepingReaders > 0) {
        sleepingReaders = sleepingReaders - 1;
        wake[count] = sleepers[sleepingReaders];
        count = count + 1;
    }
    poolLock.release();
    signalReaders(wake, count);
    for (uint32_t i = 0; i < readersStarted; ++i) platform::waitSemaphore(readerEnded);
    poolLock.acquire();
    retiring = false;
    poolLock.release();
    readersStarted = 0;
}

}  // namespace

void startReaders(uint32_t count) {
    mainThreadBuffers();
    const uint32_t limit = platform::openFileLimit();
    const uint32_t fit = limit > fileReserve ? (limit - fileReserve) / filesPerReader : 0;
    if (count > fit) count = fit;
    const uint32_t wanted = count < 2 ? 0 : count > maxReaders ? maxReaders : count;
    if (wanted == readersStarted) return;
    if (wanted != 0 && !queueMade) {
        if (!makeQueue()) return;
        queueMade = true;
        eagerReaders = eagerReaderCountFor(platform::processorCount());
    }
    endReaders();
    while (readersMade < wanted) {
        readerWakeUps[readersMade] = platform::createSemaphore();
        if (readerWakeUps[readersMade] == nullptr) break;
        readerBuffers[readersMade] = newBuffers();
        readersMade = readersMade + 1;
    }
    readersStarted = startThreads(wanted < readersMade ? wanted : readersMade);
}

void useReaders(ReaderFiles files) {
    if (files == filesWanted || !platform::threadsMayOwnFiles()) return;
    filesWanted = files;
    if (readersStarted == 0) return;
    const uint32_t running = readersStarted;
    endReaders();
    readersStarted = startThreads(running);
}

bool readerThreadsRun() { return readersStarted > 0; }

uint32_t readerCount() { return readersStarted; }

// useReaders leaves the kind Shared where threads cannot own files.
bool readersOwnFiles() { return readersStarted > 0 && filesWanted == ReaderFiles::OwnEach; }

bool onReaderWithOwnFiles() { return ownFilesHere; }

ReaderBuffers& mainThreadBuffers() {
    if (mainBuffers.a == nullptr) mainBuffers = newBuffers();
    return mainBuffers;
}

bool readHasRoom() { return readersStarted > 0 && freeCount > 0; }

ReadTicket submitRead(ReadTask task, void* job, bool urgent, bool heavy) {
    freeCount = freeCount - 1;
    ReadTicket ticket = freeSlots[freeCount];
    Slot& slot = slots[ticket];
    slot.task = task;
    slot.job = job;
    slot.finished.store(false, std::memory_order_relaxed);
    poolLock.acquire();
    (urgent ? urgentQueue : laterQueue).push(ticket);
    tasksWaiting.fetch_add(1, std::memory_order_relaxed);
    uint32_t wake[maxReaders];
    const uint32_t count = readersToWake(eagerReaders, heavy ? 1 : tasksPerReader, wake);
    poolLock.release();
    signalReaders(wake, count);
    return ticket;
}

// Takes the ticket out of the queues when no reader has
// taken it and it is next in its queue.
bool takeBack(ReadTicket ticket) REQUIRES(poolLock) {
    for (Queue* queue : {&urgentQueue, &laterQueue}) {
        if (queue->size() != 0 && queue->tickets[queue->taken % maxReadsInFlight] == ticket) {
            // A reader that has claimed a task takes this one: wait for it.
            if (!claimTask()) return false;
            queue->taken = queue->taken + 1;
            return true;
        }
    }
    return false;
}

void awaitRead(ReadTicket ticket, void (*whileWaiting)()) {
    Slot& slot = slots[ticket];
    if (slot.finished.load(std::memory_order_acquire)) return;
    // No reader has begun it: the main thread, which has nothing else to do,
    // does it itself rather than wait for a reader to wake.
    poolLock.acquire();
    const bool mine = takeBack(ticket);
    poolLock.release();
    if (mine) {
        slot.task(slot.job, mainBuffers);
        slot.finished.store(true, std::memory_order_relaxed);
        return;
    }
    for (uint32_t i = 0; i < mainLookRounds; ++i)
        if (slot.finished.load(std::memory_order_acquire)) return;
    awaited.store(ticket);
    bool everyReaderWoken = false;
    while (!slot.finished.load()) {
        if (platform::waitSemaphoreFor(resultReady, waitStepMilliseconds)) continue;
        if (slot.finished.load()) break;
        // A read that takes this long waits for the device: every task that
        // waits gets a reader of its own.
        if (!everyReaderWoken) wakeEveryWaitingTask();
        everyReaderWoken = true;
        if (whileWaiting != nullptr) {
            awaited.store(nobody);
            whileWaiting();
            awaited.store(ticket);
        }
    }
    awaited.store(nobody);
}

bool readFinished(ReadTicket ticket) { return slots[ticket].finished.load(std::memory_order_acquire); }

void finishRead(ReadTicket ticket) {
    freeSlots[freeCount] = ticket;
    freeCount = freeCount + 1;
}
