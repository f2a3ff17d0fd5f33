// The reader pool: tasks wait in two queues, first in, first out, and an
// idle reader takes the oldest urgent task, else the oldest of the others.
// The main thread waits for precisely the task it needs next, in its own
// order. Slots, queues and buffers are reserved once: nothing is allocated
// per task.
//
// The queues are guarded by one lock; a task's end is a flag. A reader that
// finds nothing looks a few microseconds longer and then sleeps on a
// semaphore that the main thread signals when it hands a task in: an idle
// reader costs no processor time. The main thread, waiting for a result,
// sleeps on another semaphore in steps of a millisecond and keeps the
// keyboard and the console going between them (the caller's whileWaiting).
//
// Tasks handed in wake readers, one for every tasksPerReader waiting, up to
// about one for every processor the main thread leaves them. The others are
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
constexpr ReadTicket nobody = -1;

struct Slot {
    ReadTask task = nullptr;
    void* job = nullptr;
    std::atomic<bool> finished{false};
};

// Tickets handed in, oldest first; written and read under poolLock only.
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
platform::Lock* poolLock = nullptr;  // the queues and sleepingReaders
Queue urgentQueue, laterQueue;
uint32_t sleepingReaders = 0;  // readers asleep that no signal is on its way to
std::atomic<uint32_t> tasksWaiting{0};  // tasks in the queues that nobody has claimed
platform::Semaphore* readerWakeUps = nullptr;
platform::Semaphore* resultReady = nullptr;
std::atomic<ReadTicket> awaited{nobody};  // the slot the main thread sleeps on
bool started = false;
uint32_t readersRunning = 0;
uint32_t eagerReaders = 0;  // how many are woken for a task handed in
ReaderBuffers mainBuffers{nullptr, nullptr};
ReaderBuffers readerBuffers[maxReaders];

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

// Under poolLock, with a claim.
ReadTicket takeTask() {
    ReadTicket ticket = nobody;
    if (!urgentQueue.pop(ticket)) laterQueue.pop(ticket);
    return ticket;
}

ReadTicket nextTask() {
    for (;;) {
        for (uint32_t i = 0; i < readerLookRounds; ++i) {
            if (tasksWaiting.load(std::memory_order_relaxed) == 0) continue;
            if (!claimTask()) continue;
            platform::acquireLock(poolLock);
            const ReadTicket ticket = takeTask();
            platform::releaseLock(poolLock);
            return ticket;
        }
        platform::acquireLock(poolLock);
        if (claimTask()) {
            const ReadTicket ticket = takeTask();
            platform::releaseLock(poolLock);
            return ticket;
        }
        sleepingReaders = sleepingReaders + 1;
        platform::releaseLock(poolLock);
        platform::waitSemaphore(readerWakeUps);
    }
}

void readerLoop(void* buffers) {
    ReaderBuffers& own = *static_cast<ReaderBuffers*>(buffers);
    for (;;) {
        const ReadTicket ticket = nextTask();
        Slot& slot = slots[ticket];
        slot.task(slot.job, own);
        slot.finished.store(true);
        if (awaited.load() == ticket) platform::signalSemaphore(resultReady);
    }
}

bool makeQueue() {
    poolLock = platform::createLock();
    readerWakeUps = platform::createSemaphore();
    resultReady = platform::createSemaphore();
    if (poolLock == nullptr || readerWakeUps == nullptr || resultReady == nullptr) return false;
    for (int32_t i = 0; i < maxReadsInFlight; ++i) freeSlots[i] = maxReadsInFlight - 1 - i;
    freeCount = maxReadsInFlight;
    return true;
}

// Under poolLock: wakes sleeping readers until `wanted` readers, or one for
// every tasksPerReader tasks that wait, are awake; with none awake one is
// woken. Returns how many to signal once the lock is released.
uint32_t readersToWake(uint32_t wanted, uint32_t perReader) {
    uint32_t wake = 0;
    const uint32_t waiting = urgentQueue.size() + laterQueue.size();
    const uint32_t useful = (waiting + perReader - 1) / perReader;
    while (sleepingReaders > 0) {
        const uint32_t awake = readersRunning - sleepingReaders;
        if (awake != 0 && (awake >= wanted || awake >= useful)) break;
        sleepingReaders = sleepingReaders - 1;
        wake = wake + 1;
    }
    return wake;
}

void signalReaders(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) platform::signalSemaphore(readerWakeUps);
}

void wakeEveryWaitingTask() {
    platform::acquireLock(poolLock);
    const uint32_t wake = readersToWake(readersRunning, 1);
    platform::releaseLock(poolLock);
    signalReaders(wake);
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

void startReaders(uint32_t count) {
    if (started) return;
    started = true;
    mainThreadBuffers();
    if (count < 2 || !makeQueue()) return;
    eagerReaders = eagerReaderCountFor(platform::processorCount());
    for (uint32_t i = 0; i < count && i < maxReaders; ++i) {
        readerBuffers[i] = newBuffers();
        // readersRunning counts before the thread may go to sleep
        platform::acquireLock(poolLock);
        readersRunning = readersRunning + 1;
        platform::releaseLock(poolLock);
        if (!platform::startThread(readerLoop, &readerBuffers[i])) {
            platform::acquireLock(poolLock);
            readersRunning = readersRunning - 1;
            platform::releaseLock(poolLock);
            break;
        }
    }
}

bool readAhead() { return readersRunning > 0; }

ReaderBuffers& mainThreadBuffers() {
    if (mainBuffers.a == nullptr) mainBuffers = newBuffers();
    return mainBuffers;
}

bool readHasRoom() { return readersRunning > 0 && freeCount > 0; }

ReadTicket submitRead(ReadTask task, void* job, bool urgent) {
    freeCount = freeCount - 1;
    ReadTicket ticket = freeSlots[freeCount];
    Slot& slot = slots[ticket];
    slot.task = task;
    slot.job = job;
    slot.finished.store(false, std::memory_order_relaxed);
    platform::acquireLock(poolLock);
    (urgent ? urgentQueue : laterQueue).push(ticket);
    tasksWaiting.fetch_add(1, std::memory_order_relaxed);
    const uint32_t wake = readersToWake(eagerReaders, tasksPerReader);
    platform::releaseLock(poolLock);
    signalReaders(wake);
    return ticket;
}

// Under poolLock: takes the ticket out of the queues when no reader has
// taken it and it is next in its queue.
bool takeBack(ReadTicket ticket) {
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
    platform::acquireLock(poolLock);
    const bool mine = takeBack(ticket);
    platform::releaseLock(poolLock);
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
