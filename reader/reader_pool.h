// The reading engine: a small pool of reader threads that open, read, sum,
// hash and compare files while the main thread goes on. The main thread
// hands a task in (submitRead), later waits for exactly that task
// (awaitRead) and takes what it found; every decision, line and message
// stays with the main thread, which takes the results in its own order.
// With one reader (ZWIL_THREADS=1) no thread is started and the callers do
// every read themselves, at the point where they need it.
#pragma once

#include <cstdint>

constexpr int32_t readerBufferSize = 128 * 1024;
constexpr int32_t maxReadsInFlight = 1024;
constexpr uint32_t maxReaders = 64;

// Two buffers of readerBufferSize bytes, one pair per reader thread and one
// for the main thread.
struct ReaderBuffers {
    uint8_t* a;
    uint8_t* b;
};

using ReadTask = void (*)(void* job, ReaderBuffers& buffers);
using ReadTicket = int32_t;
constexpr ReadTicket noReadTicket = -1;

// The number of readers: ZWIL_THREADS when it is a number from 1 to
// maxReaders (larger numbers count as maxReaders), otherwise three for every
// four processors, at least 24 (reads of a cold disk wait for the device,
// they do not compute) and at most maxReaders.
uint32_t readerCountFor(const char* setting, uint32_t processors);
// How many of them are woken for every task handed in: three for every four
// processors, at least 1; the others are woken only when the main thread
// has waited long for a result (the reads wait for the device).
uint32_t eagerReaderCountFor(uint32_t processors);

// Makes count readers run (count 1: none; no more than the process may keep
// files open for, four each beside a reserve), ending those that run where
// their number differs; a call with the number running does nothing. No
// task may be in flight. They keep the kind of files last set by
// useReaders (at first ReaderFiles::Shared).
void startReaders(uint32_t count);

// The readers of one run: however they were started during the run, they
// end with it, however it ends (the driver holds one for the whole run).
class ReadersOfRun {
public:
    ReadersOfRun() = default;
    ReadersOfRun(const ReadersOfRun&) = delete;
    ReadersOfRun& operator=(const ReadersOfRun&) = delete;
    ~ReadersOfRun() { startReaders(1); }
};

// What the readers' tasks do with files. A task of the scan opens, reads and
// closes one file, so each reader may keep its files to itself, and then its
// opens and closes wait for no other reader's (OwnEach); the comparison keeps
// files open from one task to the next, on any reader or the main thread,
// so its readers share them (Shared).
enum class ReaderFiles : uint8_t { OwnEach, Shared };
// Readers of that kind from now on: where those running are of the other
// kind, they end and as many new ones start. No task may be in flight.
void useReaders(ReaderFiles files);
// Whether the readers' files are their own (the main thread's view), and
// whether the calling thread is such a reader: a task on it must leave no
// file open when it ends.
bool readersOwnFiles();
bool onReaderWithOwnFiles();
// Whether reader threads run: only then is anything read ahead; and how
// many run.
bool readerThreadsRun();
uint32_t readerCount();
ReaderBuffers& mainThreadBuffers();

// A task may be handed in while readHasRoom() is true. The job stays the
// caller's and must not be touched until awaitRead has returned; then the
// caller calls finishRead, after which the ticket is free again. Urgent
// tasks (what the main thread needs next) are taken before the others,
// each kind in the order it was handed in. A task is short (the comparison's
// reads say how many blocks one takes), so that no wait is long.
bool readHasRoom();
// A heavy task (megabytes to read) wakes a reader of its own; light ones
// wake one for many, since a reader woken for each would sleep again at once.
ReadTicket submitRead(ReadTask task, void* job, bool urgent, bool heavy = false);
// Sleeps until the task is done, calling whileWaiting (when not null) about
// every millisecond meanwhile: the keyboard poll, which also writes the
// console's buffered output, so keys and screen never wait for a read.
void awaitRead(ReadTicket ticket, void (*whileWaiting)());
// Whether the task is done, without waiting (then awaitRead returns at once).
bool readFinished(ReadTicket ticket);
void finishRead(ReadTicket ticket);
