// The reader-thread part of the Windows platform layer: threads started with
// CreateThread (the compiler's thread model has no std::thread), a critical
// section as the lock and a kernel semaphore. All of them exist since
// Windows 2000. A reader thread calls no C runtime function that keeps
// per-thread state, so CreateThread is enough.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

#include <climits>

namespace platform {

struct Lock {
    CRITICAL_SECTION section;
};

struct Semaphore {
    HANDLE handle;
};

namespace {

constexpr SIZE_T readerStackSize = 256 * 1024;  // readers call no deep code

struct Start {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI run(LPVOID start) {
    Start s = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    s.body(s.argument);
    return 0;
}

}  // namespace

uint32_t processorCount() {
    DWORD_PTR process = 0, system = 0;
    uint32_t count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++count;
    if (count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    return count > 0 ? count : 1;
}

bool startThread(void (*body)(void*), void* argument, bool) {
    Start* start = new Start{body, argument};
    HANDLE thread = CreateThread(nullptr, readerStackSize, run, start,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);  // it runs on; nobody waits for it
    return true;
}

bool threadsMayOwnFiles() { return false; }

Lock* createLock() {
    Lock* lock = new Lock;
    InitializeCriticalSection(&lock->section);
    return lock;
}

void acquireLock(Lock* lock) { EnterCriticalSection(&lock->section); }

void releaseLock(Lock* lock) { LeaveCriticalSection(&lock->section); }

Semaphore* createSemaphore() {
    HANDLE handle = CreateSemaphoreA(nullptr, 0, LONG_MAX, nullptr);
    if (handle == nullptr) return nullptr;
    return new Semaphore{handle};
}

void signalSemaphore(Semaphore* semaphore) { ReleaseSemaphore(semaphore->handle, 1, nullptr); }

void waitSemaphore(Semaphore* semaphore) { WaitForSingleObject(semaphore->handle, INFINITE); }

bool waitSemaphoreFor(Semaphore* semaphore, uint32_t milliseconds) {
    return WaitForSingleObject(semaphore->handle, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace platform
