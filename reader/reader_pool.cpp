// The reader pool: tasks wait in two queues, first in, first out, and an
// idle reader takes the oldest urgent task, else the oldest of the others.
// The main thread waits for precisely the task it needs next, in its own
// order. Slots, queues and buffers are reserved once: nothing is allocated
// per task.
//
// The hand-over costs no system call while both sides are busy: the main
// thread writes the queues alone, the readers take from them by
// compare-and-swap, and a task's end is a flag. A reader that finds nothing
// for a while goes to sleep on a semaphore; the main thread, waiting for a
// flag, on another. Each side says that it sleeps before it looks once more
// (sequentially consistent), so no wake-up is lost; an extra one is harmless.
//
// Only the first readers, about one for every processor the main thread
// leaves them, look for work before they sleep, and a task handed in wakes
// readers only until that many are awake. The others sleep at once when idle
// and are woken when the main thread has waited so long for a result that
// the reads must be waiting for the device; then every waiting task gets a
// reader. A warm cache is read without readers that compete with the main
// thread for processors, a cold one with many more reads in flight.
#include "reader/reader_pool.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace {

constexpr uint32_t fewestDefaultReaders = 24;
// How long a reader looks for the next task, and the main thread for a
// result, before it goes to sleep: a few hundred microseconds, the time of
// some reads of small files. Waking a sleeping thread costs tens of
// microseconds on each side, and the main thread hands in or needs something
// every few microseconds while a phase runs.
constexpr uint32_t spinRounds = 200000;
constexpr uint32_t spinRoundsOfOthers = 64;
constexpr ReadTicket nobody = -1;

struct Slot {
    ReadTask task = nullptr;
    void* job = nullptr;
    std::atomic<bool> finished{false};
};

// Tickets handed in, oldest first. Only the main thread pushes; a position
// is written again only after its ticket was taken and its task finished
// (there are no more slots than places).
struct Queue {
    ReadTicket tickets[maxReadsInFlight];
    std::atomic<uint32_t> queued{0};
    std::atomic<uint32_t> taken{0};
    void push(ReadTicket ticket) {
        uint32_t q = queued.load(std::memory_order_relaxed);
        tickets[q % maxReadsInFlight] = ticket;
        queued.store(q + 1);
    }
    bool empty() const { return taken.load() == queued.load(); }
    bool pop(ReadTicket& ticket) {
        uint32_t t = taken.load();
        while (t != queued.load()) {
            ticket = tickets[t % maxReadsInFlight];
            if (taken.compare_exchange_weak(t, t + 1)) return true;
        }
        return false;
    }
};

Slot slots[maxReadsInFlight];
int32_t freeSlots[maxReadsInFlight];
int32_t freeCount = 0;
Queue urgentQueue, laterQueue;
platform::Lock* sleepLock = nullptr;  // orders going to sleep and waking up
platform::Semaphore* readerWakeUps = nullptr;
std::atomic<uint32_t> sleepingReaders{0};
platform::Semaphore* resultReady = nullptr;
std::atomic<ReadTicket> awaited{nobody};  // the slot the main thread sleeps on
bool started = false;
uint32_t readersRunning = 0;
uint32_t spinningReaders = 0;  // readers 0 to spinningReaders - 1 look before they sleep
ReaderBuffers mainBuffers{nullptr, nullptr};
ReaderBuffers readerBuffers[maxReaders];

ReaderBuffers newBuffers() {
    return ReaderBuffers{new uint8_t[readerBufferSize], new uint8_t[readerBufferSize]};
}

bool takeTask(ReadTicket& ticket) { return urgentQueue.pop(ticket) || laterQueue.pop(ticket); }

ReadTicket nextTask(uint32_t rounds) {
    ReadTicket ticket = nobody;
    for (;;) {
        for (uint32_t i = 0; i < rounds; ++i)
            if (takeTask(ticket)) return ticket;
        platform::acquireLock(sleepLock);
        sleepingReaders.fetch_add(1);
        bool nothing = urgentQueue.empty() && laterQueue.empty();
        if (!nothing) sleepingReaders.fetch_sub(1);
        platform::releaseLock(sleepLock);
        if (nothing) platform::waitSemaphore(readerWakeUps);
    }
}

void readerLoop(void* buffers) {
    ReaderBuffers& own = *static_cast<ReaderBuffers*>(buffers);
    const uint32_t rounds =
        static_cast<uint32_t>(&own - readerBuffers) < spinningReaders ? spinRounds : spinRoundsOfOthers;
    for (;;) {
        Slot& slot = slots[nextTask(rounds)];
        slot.task(slot.job, own);
        slot.finished.store(true);
        if (awaited.load() == &slot - slots) platform::signalSemaphore(resultReady);
    }
}

bool makeQueue() {
    sleepLock = platform::createLock();
    readerWakeUps = platform::createSemaphore();
    resultReady = platform::createSemaphore();
    if (sleepLock == nullptr || readerWakeUps == nullptr || resultReady == nullptr) return false;
    for (int32_t i = 0; i < maxReadsInFlight; ++i) freeSlots[i] = maxReadsInFlight - 1 - i;
    freeCount = maxReadsInFlight;
    return true;
}

uint32_t waitingTasks() {
    return (urgentQueue.queued.load() - urgentQueue.taken.load()) +
           (laterQueue.queued.load() - laterQueue.taken.load());
}

// Wakes a sleeping reader unless `wanted` readers, or as many as tasks wait,
// are awake already; with none awake one is always woken. Returns whether
// one was woken.
bool wakeAReader(uint32_t wanted) {
    const uint32_t sleeping = sleepingReaders.load();
    if (sleeping == 0) return false;
    const uint32_t awake = readersRunning - sleeping;
    const uint32_t waiting = waitingTasks();
    if (awake != 0 && (awake >= wanted || awake >= waiting)) return false;
    platform::acquireLock(sleepLock);
    bool wake = sleepingReaders.load() > 0;
    if (wake) sleepingReaders.fetch_sub(1);
    platform::releaseLock(sleepLock);
    if (wake) platform::signalSemaphore(readerWakeUps);
    return wake;
}

}  // namespace

uint32_t spinningReaderCountFor(uint32_t processors) {
    // The main thread keeps a processor of its own: readers that look for
    // work compete with it.
    const uint32_t spinning = processors / 4 * 3 + processors % 4 * 3 / 4;
    return spinning == 0 ? 1 : spinning;
}

uint32_t readerCountFor(const char* setting, uint32_t processors) {
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        unsigned long value = std::strtoul(setting, &end, 10);
        if (*end == '\0' && value >= 1 && setting[0] >= '0' && setting[0] <= '9')
            return value > maxReaders ? maxReaders : static_cast<uint32_t>(value);
    }
    const uint32_t spinning = spinningReaderCountFor(processors);
    if (spinning < fewestDefaultReaders) return fewestDefaultReaders;
    return spinning > maxReaders ? maxReaders : spinning;
}

void startReaders(uint32_t count) {
    if (started) return;
    started = true;
    mainBuffers = newBuffers();
    if (count < 2 || !makeQueue()) return;
    spinningReaders = spinningReaderCountFor(platform::processorCount());
    for (uint32_t i = 0; i < count && i < maxReaders; ++i) {
        readerBuffers[i] = newBuffers();
        // readersRunning counts before the thread may go to sleep
        readersRunning = readersRunning + 1;
        if (!platform::startThread(readerLoop, &readerBuffers[i])) {
            readersRunning = readersRunning - 1;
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
    (urgent ? urgentQueue : laterQueue).push(ticket);
    wakeAReader(spinningReaders);
    return ticket;
}

void awaitRead(ReadTicket ticket) {
    Slot& slot = slots[ticket];
    for (uint32_t i = 0; i < spinRounds; ++i)
        if (slot.finished.load(std::memory_order_acquire)) return;
    // A read that takes this long waits for the device: every task that
    // waits gets a reader of its own.
    while (wakeAReader(readersRunning)) {
    }
    awaited.store(ticket);
    while (!slot.finished.load()) platform::waitSemaphore(resultReady);
    awaited.store(nobody);
}

bool readFinished(ReadTicket ticket) { return slots[ticket].finished.load(std::memory_order_acquire); }

void finishRead(ReadTicket ticket) {
    freeSlots[freeCount] = ticket;
    freeCount = freeCount + 1;
}
