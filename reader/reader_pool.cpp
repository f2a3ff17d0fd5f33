// The reader pool: tasks wait in one queue, first in, first out, and the
// first idle reader takes the oldest. Each task slot has a semaphore of its
// own that the reader signals when the task is done, so the main thread waits
// for precisely the task it needs next, in its own order. Slots, the queue
// and the buffers are reserved once: nothing is allocated per task.
#include "reader/reader_pool.h"

#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace {

constexpr uint32_t fewestDefaultReaders = 4;
constexpr uint32_t mostDefaultReaders = 16;

struct Slot {
    ReadTask task = nullptr;
    void* job = nullptr;
    platform::Semaphore* done = nullptr;
};

Slot slots[maxReadsInFlight];
int32_t freeSlots[maxReadsInFlight];
int32_t freeCount = 0;
// Tickets handed in, oldest first: the urgent ones, which the main thread
// needs next, are taken before all others.
struct Queue {
    ReadTicket tickets[maxReadsInFlight];
    uint32_t queued = 0;  // written by the main thread under the lock
    uint32_t taken = 0;   // written by the readers under the lock
    bool empty() const { return queued == taken; }
    void push(ReadTicket ticket) {
        tickets[queued % maxReadsInFlight] = ticket;
        queued = queued + 1;
    }
    ReadTicket pop() {
        ReadTicket ticket = tickets[taken % maxReadsInFlight];
        taken = taken + 1;
        return ticket;
    }
};
Queue urgentQueue, laterQueue;
platform::Lock* queueLock = nullptr;
platform::Semaphore* readerWakeUps = nullptr;
uint32_t sleepingReaders = 0;  // under the lock
bool started = false;
bool threadsRunning = false;
ReaderBuffers mainBuffers{nullptr, nullptr};

ReaderBuffers newBuffers() {
    return ReaderBuffers{new uint8_t[readerBufferSize], new uint8_t[readerBufferSize]};
}

// A reader goes to sleep only when both queues are empty, and is woken only
// when a task comes while it sleeps: a busy pool costs no system call per
// task.
void readerLoop(void* buffers) {
    ReaderBuffers& own = *static_cast<ReaderBuffers*>(buffers);
    for (;;) {
        platform::acquireLock(queueLock);
        while (urgentQueue.empty() && laterQueue.empty()) {
            sleepingReaders = sleepingReaders + 1;
            platform::releaseLock(queueLock);
            platform::waitSemaphore(readerWakeUps);
            platform::acquireLock(queueLock);
        }
        ReadTicket ticket = urgentQueue.empty() ? laterQueue.pop() : urgentQueue.pop();
        platform::releaseLock(queueLock);
        Slot& slot = slots[ticket];
        slot.task(slot.job, own);
        platform::signalSemaphore(slot.done);
    }
}

bool makeQueue() {
    queueLock = platform::createLock();
    readerWakeUps = platform::createSemaphore();
    if (queueLock == nullptr || readerWakeUps == nullptr) return false;
    for (int32_t i = 0; i < maxReadsInFlight; ++i) {
        slots[i].done = platform::createSemaphore();
        if (slots[i].done == nullptr) return false;
        freeSlots[i] = maxReadsInFlight - 1 - i;
    }
    freeCount = maxReadsInFlight;
    return true;
}

}  // namespace

uint32_t readerCountFor(const char* setting, uint32_t processors) {
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        unsigned long value = std::strtoul(setting, &end, 10);
        if (*end == '\0' && value >= 1 && setting[0] >= '0' && setting[0] <= '9')
            return value > maxReaders ? maxReaders : static_cast<uint32_t>(value);
    }
    if (processors < fewestDefaultReaders) return fewestDefaultReaders;
    return processors > mostDefaultReaders ? mostDefaultReaders : processors;
}

void startReaders(uint32_t count) {
    if (started) return;
    started = true;
    mainBuffers = newBuffers();
    if (count < 2 || !makeQueue()) return;
    uint32_t running = 0;
    for (uint32_t i = 0; i < count; ++i) {
        static ReaderBuffers buffers[maxReaders];
        buffers[i] = newBuffers();
        if (platform::startThread(readerLoop, &buffers[i])) ++running;
    }
    threadsRunning = running > 0;
}

bool readAhead() { return threadsRunning; }

ReaderBuffers& mainThreadBuffers() {
    if (mainBuffers.a == nullptr) mainBuffers = newBuffers();
    return mainBuffers;
}

bool readHasRoom() { return threadsRunning && freeCount > 0; }

ReadTicket submitRead(ReadTask task, void* job, bool urgent) {
    freeCount = freeCount - 1;
    ReadTicket ticket = freeSlots[freeCount];
    slots[ticket].task = task;
    slots[ticket].job = job;
    platform::acquireLock(queueLock);
    (urgent ? urgentQueue : laterQueue).push(ticket);
    bool wake = sleepingReaders > 0;
    if (wake) sleepingReaders = sleepingReaders - 1;
    platform::releaseLock(queueLock);
    if (wake) platform::signalSemaphore(readerWakeUps);
    return ticket;
}

void awaitRead(ReadTicket ticket) { platform::waitSemaphore(slots[ticket].done); }

void finishRead(ReadTicket ticket) {
    freeSlots[freeCount] = ticket;
    freeCount = freeCount + 1;
}
