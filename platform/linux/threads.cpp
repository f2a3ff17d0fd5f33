// Linux layer, reader threads: starting them, a lock and a semaphore for
// their queues, and the number of processors. A reader thread blocks every
// signal, so the handlers that restore the terminal and delete the result
// files always run on the main thread.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/linux/linux_state.h"

namespace platform {

struct Lock {
    pthread_mutex_t mutex;
};

struct Semaphore {
    sem_t semaphore;
};

namespace {

constexpr std::size_t readerStackSize = 256 * 1024;  // readers call no deep code

struct Start {
    void (*body)(void*);
    void* argument;
    bool ownFiles;
};

void* run(void* start) {
    Start s = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer takes a descriptor number to name one file in the
    // whole process: there the thread keeps sharing the table.
    if (s.ownFiles) linuxlayer::takeOwnFiles();
#endif
    // Every file opened holds a reference to its opener's credentials, a
    // count that the threads of a process share: setting the thread's own
    // flag to what it is gives the thread credentials of its own, the same
    // values in another object, and its opens and closes count there.
    const int keepCapabilities = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
    if (keepCapabilities >= 0) prctl(PR_SET_KEEPCAPS, keepCapabilities, 0, 0, 0);
    s.body(s.argument);
    return nullptr;
}

}  // namespace

uint32_t processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1;
}

bool threadsMayOwnFiles() {
    static const bool possible = linuxlayer::ownFilesPossible();
    return possible;
}

bool startThread(void (*body)(void*), void* argument, bool ownFiles) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, readerStackSize);
    // The new thread inherits the mask: all signals blocked there.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    Start* start = new Start{body, argument, ownFiles && threadsMayOwnFiles()};
    int started = pthread_create(&thread, &attributes, run, start);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    if (started != 0) delete start;
    return started == 0;
}

Lock* createLock() {
    Lock* lock = new Lock;
    // The lock is held for a few instructions: a thread that finds it taken
    // spins a little before it sleeps, rather than sleep and be woken.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    const int made = pthread_mutex_init(&lock->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (made != 0) {
        delete lock;
        return nullptr;
    }
    return lock;
}

void acquireLock(Lock* lock) { pthread_mutex_lock(&lock->mutex); }

void releaseLock(Lock* lock) { pthread_mutex_unlock(&lock->mutex); }

Semaphore* createSemaphore() {
    Semaphore* semaphore = new Semaphore;
    if (sem_init(&semaphore->semaphore, 0, 0) != 0) {
        delete semaphore;
        return nullptr;
    }
    return semaphore;
}

void signalSemaphore(Semaphore* semaphore) { sem_post(&semaphore->semaphore); }

void waitSemaphore(Semaphore* semaphore) {
    while (sem_wait(&semaphore->semaphore) != 0) {
        // interrupted by a signal on the main thread: wait on
    }
}

bool waitSemaphoreFor(Semaphore* semaphore, uint32_t milliseconds) {
    // sem_timedwait takes a deadline on the real-time clock; a clock step
    // makes one wait longer or shorter, which only moves the next look.
    struct timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const int64_t nanoseconds = deadline.tv_nsec + static_cast<int64_t>(milliseconds) * 1000000;
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    for (;;) {
        if (sem_timedwait(&semaphore->semaphore, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace platform
