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
// The pool's state, in one object that lives as long as the process: its
// threads, locks and semaphores are made once and kept from run to run (the
// readers started and ended by startReaders).
struct Pool {
    Slot slots[maxReadsInFlight];
    int32_t freeSlots[maxReadsInFlight];  // the main thread's alone
    int32_t freeCount = 0;
    // The one lock of the pool: it guards the queues, the sleepers and the
    // count of readers running, as the annotations say.
    PoolLock lock;
    Queue urgentQueue GUARDED_BY(lock), laterQueue GUARDED_BY(lock);
    // Readers asleep that no signal is on its way to, the one that fell
    // asleep last on top.
    uint32_t sleepers[maxReaders] GUARDED_BY(lock);
    uint32_t sleepingReaders GUARDED_BY(lock) = 0;
    // readersRunning less sleepingReaders, written under the lock, read by
    // the readers without it to size their claims.
    std::atomic<uint32_t> readersAwake{0};
    std::atomic<uint32_t> tasksWaiting{0};  // tasks in the queues that nobody has claimed
    platform::Semaphore* readerWakeUps[maxReaders] = {};
    platform::Semaphore* resultReady = nullptr;
    std::atomic<ReadTicket> awaited{nobody};  // the slot the main thread sleeps on
    bool queueMade = false;
    uint32_t readersMade = 0;   // the main thread's: readers with buffers and a semaphore
    uint32_t readersRunning GUARDED_BY(lock) = 0;  // readers started that have not ended
    uint32_t readersStarted = 0;  // the main thread's: how many run, or will again
    bool retiring GUARDED_BY(lock) = false;  // readers that find nothing end
    platform::Semaphore* readerEnded = nullptr;
    ReaderFiles readerFiles GUARDED_BY(lock) = ReaderFiles::Shared;  // what a reader starting takes
    ReaderFiles filesWanted = ReaderFiles::Shared;  // the main thread's: the kind from now on
    uint32_t eagerReaders = 0;  // how many are woken for a task handed in
    ReaderBuffers mainBuffers{nullptr, nullptr};
    ReaderBuffers readerBuffers[maxReaders];
};
Pool pool;
thread_local bool ownFilesHere = false;  // this thread is a reader with files of its own

// After pool.readersRunning or pool.sleepingReaders changed.
void countAwake() REQUIRES(pool.lock) { pool.readersAwake.store(pool.readersRunning - pool.sleepingReaders, std::memory_order_relaxed); }

ReaderBuffers newBuffers() {
    return ReaderBuffers{new uint8_t[readerBufferSize], new uint8_t[readerBufferSize]};
}

// A claim on one of the tasks waiting: whoever claims one then takes the
// oldest from the queues under the lock, so readers that look at once do not
// all queue for the lock.
bool claimTask() {
    uint32_t n = pool.tasksWaiting.load(std::memory_order_relaxed);
    while (n != 0)
        if (pool.tasksWaiting.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    return false;
}

// A reader's claim: its share of the tasks waiting among the readers awake,
// at least one and at most batchMost.
uint32_t claimShare() {
    uint32_t n = pool.tasksWaiting.load(std::memory_order_relaxed);
    while (n != 0) {
        const uint32_t awake = pool.readersAwake.load(std::memory_order_relaxed);
        uint32_t share = (n + awake - 1) / (awake == 0 ? 1 : awake);
        if (share > batchMost) share = batchMost;
        if (pool.tasksWaiting.compare_exchange_weak(n, n - share, std::memory_order_relaxed)) return share;
    }
    return 0;
}

// With a claim.
ReadTicket takeTask() REQUIRES(pool.lock) {
    ReadTicket ticket = nobody;
    if (!pool.urgentQueue.pop(ticket)) pool.laterQueue.pop(ticket);
    return ticket;
}

// With a claim on count tasks.
void takeTasks(uint32_t count, ReadTicket* tickets) REQUIRES(pool.lock) {
    for (uint32_t i = 0; i < count; ++i) tickets[i] = takeTask();
}

uint32_t nextTasks(uint32_t reader, ReadTicket* tickets) {
    for (;;) {
        for (uint32_t i = 0; i < readerLookRounds; ++i) {
            if (pool.tasksWaiting.load(std::memory_order_relaxed) == 0) continue;
            const uint32_t count = claimShare();
            if (count == 0) continue;
            pool.lock.acquire();
            takeTasks(count, tickets);
            pool.lock.release();
            return count;
        }
        pool.lock.acquire();
        const uint32_t count = claimShare();
        if (count != 0) {
            takeTasks(count, tickets);
            pool.lock.release();
            return count;
        }
        if (pool.retiring) {
            pool.readersRunning = pool.readersRunning - 1;
            countAwake();
            pool.lock.release();
            platform::signalSemaphore(pool.readerEnded);
            return 0;
        }
        pool.sleepers[pool.sleepingReaders] = reader;
        pool.sleepingReaders = pool.sleepingReaders + 1;
        countAwake();
        pool.lock.release();
        platform::waitSemaphore(pool.readerWakeUps[reader]);
    }
}

void readerLoop(void* buffers) {
    ReaderBuffers& own = *static_cast<ReaderBuffers*>(buffers);
    const uint32_t reader = static_cast<uint32_t>(&own - pool.readerBuffers);
    pool.lock.acquire();
    ownFilesHere = pool.readerFiles == ReaderFiles::OwnEach;
    pool.lock.release();
    ReadTicket tickets[batchMost];
    for (;;) {
        const uint32_t count = nextTasks(reader, tickets);
        if (count == 0) return;  // retired
        for (uint32_t i = 0; i < count; ++i) {
            Slot& slot = pool.slots[tickets[i]];
            slot.task(slot.job, own);
            slot.finished.store(true);
            if (pool.awaited.load() == tickets[i]) platform::signalSemaphore(pool.resultReady);
        }
    }
}

bool makeQueue() {
    const bool locked = pool.lock.make();
    pool.resultReady = platform::createSemaphore();
    pool.readerEnded = platform::createSemaphore();
    if (!locked || pool.resultReady == nullptr || pool.readerEnded == nullptr) return false;
    for (int32_t i = 0; i < maxReadsInFlight; ++i) pool.freeSlots[i] = maxReadsInFlight - 1 - i;
    pool.freeCount = maxReadsInFlight;
    return true;
}

// Takes sleeping readers off the stack, the last asleep
// first, until `wanted` readers, or one for every perReader tasks that wait,
// are awake; with none awake one is taken. Returns how many were taken,
// into wake, to be signalled once the lock is released.
uint32_t readersToWake(uint32_t wanted, uint32_t perReader, uint32_t* wake) REQUIRES(pool.lock) {
    uint32_t count = 0;
    const uint32_t waiting = pool.urgentQueue.size() + pool.laterQueue.size();
    const uint32_t useful = (waiting + perReader - 1) / perReader;
    while (pool.sleepingReaders > 0) {
        const uint32_t awake = pool.readersRunning - pool.sleepingReaders;
        if (awake != 0 && (awake >= wanted || awake >= useful)) break;
        pool.sleepingReaders = pool.sleepingReaders - 1;
        wake[count] = pool.sleepers[pool.sleepingReaders];
        count = count + 1;
    }
    countAwake();
    return count;
}

void signalReaders(const uint32_t* wake, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) platform::signalSemaphore(pool.readerWakeUps[wake[i]]);
}

void wakeEveryWaitingTask() {
    uint32_t wake[maxReaders];
    pool.lock.acquire();
    const uint32_t count = readersToWake(pool.readersRunning, 1, wake);
    pool.lock.release();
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

// Starts up to count readers of the kind pool.readerFiles says, on the buffers
// and semaphores of the first count; returns how many run.
uint32_t startThreads(uint32_t count) {
    uint32_t running = 0;
    if (count == 0) return 0;
    // The readers read the kind under the lock as they start.
    pool.lock.acquire();
    pool.readerFiles = pool.filesWanted;
    pool.lock.release();
    for (uint32_t i = 0; i < count; ++i) {
        // pool.readersRunning counts before the thread may go to sleep
        pool.lock.acquire();
        pool.readersRunning = pool.readersRunning + 1;
        countAwake();
        pool.lock.release();
        if (!platform::startThread(readerLoop, &pool.readerBuffers[i], pool.filesWanted == ReaderFiles::OwnEach)) {
            pool.lock.acquire();
            pool.readersRunning = pool.readersRunning - 1;
            countAwake();
            pool.lock.release();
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
    if (pool.readersStarted == 0) return;
    uint32_t wake[maxReaders];
    pool.lock.acquire();
    pool.retiring = true;
    uint32_t count = 0;
    while (pool.sleepingReaders > 0) {
        pool.sleepingReaders = pool.sleepingReaders - 1;
        wake[count] = pool.sleepers[pool.sleepingReaders];
        count = count + 1;
    }
    pool.lock.release();
    signalReaders(wake, count);
    for (uint32_t i = 0; i < pool.readersStarted; ++i) platform::waitSemaphore(pool.readerEnded);
    pool.lock.acquire();
    pool.retiring = false;
    pool.lock.release();
    pool.readersStarted = 0;
}

}  // namespace

void startReaders(uint32_t count) {
    mainThreadBuffers();
    const uint32_t limit = platform::openFileLimit();
    const uint32_t fit = limit > fileReserve ? (limit - fileReserve) / filesPerReader : 0;
    if (count > fit) count = fit;
    const uint32_t wanted = count < 2 ? 0 : count > maxReaders ? maxReaders : count;
    if (wanted == pool.readersStarted) return;
    if (wanted != 0 && !pool.queueMade) {
        if (!makeQueue()) return;
        pool.queueMade = true;
        pool.eagerReaders = eagerReaderCountFor(platform::processorCount());
    }
    endReaders();
    while (pool.readersMade < wanted) {
        pool.readerWakeUps[pool.readersMade] = platform::createSemaphore();
        if (pool.readerWakeUps[pool.readersMade] == nullptr) break;
        pool.readerBuffers[pool.readersMade] = newBuffers();
        pool.readersMade = pool.readersMade + 1;
    }
    pool.readersStarted = startThreads(wanted < pool.readersMade ? wanted : pool.readersMade);
}

void useReaders(ReaderFiles files) {
    if (files == pool.filesWanted || !platform::threadsMayOwnFiles()) return;
    pool.filesWanted = files;
    if (pool.readersStarted == 0) return;
    const uint32_t running = pool.readersStarted;
    endReaders();
    pool.readersStarted = startThreads(running);
}

bool readerThreadsRun() { return pool.readersStarted > 0; }

uint32_t readerCount() { return pool.readersStarted; }

// useReaders leaves the kind Shared where threads cannot own files.
bool readersOwnFiles() { return pool.readersStarted > 0 && pool.filesWanted == ReaderFiles::OwnEach; }

bool onReaderWithOwnFiles() { return ownFilesHere; }

ReaderBuffers& mainThreadBuffers() {
    if (pool.mainBuffers.a == nullptr) pool.mainBuffers = newBuffers();
    return pool.mainBuffers;
}

bool readHasRoom() { return pool.readersStarted > 0 && pool.freeCount > 0; }

ReadTicket submitRead(ReadTask task, void* job, bool urgent, bool heavy) {
    pool.freeCount = pool.freeCount - 1;
    ReadTicket ticket = pool.freeSlots[pool.freeCount];
    Slot& slot = pool.slots[ticket];
    slot.task = task;
    slot.job = job;
    slot.finished.store(false, std::memory_order_relaxed);
    pool.lock.acquire();
    (urgent ? pool.urgentQueue : pool.laterQueue).push(ticket);
    pool.tasksWaiting.fetch_add(1, std::memory_order_relaxed);
    uint32_t wake[maxReaders];
    const uint32_t count = readersToWake(pool.eagerReaders, heavy ? 1 : tasksPerReader, wake);
    pool.lock.release();
    signalReaders(wake, count);
    return ticket;
}

// Takes the ticket out of the queues when no reader has
// taken it and it is next in its queue.
bool takeBack(ReadTicket ticket) REQUIRES(pool.lock) {
    for (Queue* queue : {&pool.urgentQueue, &pool.laterQueue}) {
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
    Slot& slot = pool.slots[ticket];
    if (slot.finished.load(std::memory_order_acquire)) return;
    // No reader has begun it: the main thread, which has nothing else to do,
    // does it itself rather than wait for a reader to wake.
    pool.lock.acquire();
    const bool mine = takeBack(ticket);
    pool.lock.release();
    if (mine) {
        slot.task(slot.job, pool.mainBuffers);
        slot.finished.store(true, std::memory_order_relaxed);
        return;
    }
    for (uint32_t i = 0; i < mainLookRounds; ++i)
        if (slot.finished.load(std::memory_order_acquire)) return;
    pool.awaited.store(ticket);
    bool everyReaderWoken = false;
    while (!slot.finished.load()) {
        if (platform::waitSemaphoreFor(pool.resultReady, waitStepMilliseconds)) continue;
        if (slot.finished.load()) break;
        // A read that takes this long waits for the device: every task that
        // waits gets a reader of its own.
        if (!everyReaderWoken) wakeEveryWaitingTask();
        everyReaderWoken = true;
        if (whileWaiting != nullptr) {
            pool.awaited.store(nobody);
            whileWaiting();
            pool.awaited.store(ticket);
        }
    }
    pool.awaited.store(nobody);
}

bool readFinished(ReadTicket ticket) { return pool.slots[ticket].finished.load(std::memory_order_acquire); }

void finishRead(ReadTicket ticket) {
    pool.freeSlots[pool.freeCount] = ticket;
    pool.freeCount = pool.freeCount + 1;
}
