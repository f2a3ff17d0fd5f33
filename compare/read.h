// One read of the comparison: its life (compare/read.cpp) and its steps
// (compare/read_steps.cpp). The reads in flight and the order they are
// taken in are compare/compare_reads.cpp's.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/file_table.h"
#include "compare/read_types.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"

// One file of a read as the scan catalogued it: where it is opened (the
// physical path of its directory and its name, where that is known), its
// identity and its size. Set on the main thread before the read is handed
// in; a slot's strings keep their room from read to read.
struct ReadFile {
    std::string openPath;
    platform::FileIdentity identity;
    bool known = false;  // the identity is known (else the file counts as changed)
    int64_t size = 0;
};

// Where the read finds a file of the catalogue, and what it must still be.
void describe(ReadFile& f, const FileEntry& entry);

// A last look at a file whose pair a reader compared ahead of its turn,
// before its group is written: still the very file catalogued, with its
// catalogued size (one look at its name, nothing opened or read), as a
// single reader would have found it at its turn; else why it is left out.
LeftOut lookAgain(int32_t index);

struct Read;

// A stretch of a long pair's blocks that a reader compares beside others of
// the same pair, through the pair's open files: many blocks of one pair are
// then in flight at once. Only blocks read whole in both files and equal
// count; the block where a stretch stopped the main thread reads itself,
// in the read's own steps.
struct BlockRun {
    const Read* read = nullptr;
    int64_t from = 0;     // the offset of its first block
    int32_t blocks = 0;   // how many it compares at most
    int32_t whole = 0;    // of them, read whole and equal (set by the reader)
    uint32_t keyWaitsAtHandIn = 0;
    ReadTicket ticket = noReadTicket;
    static void onReader(void* job, ReaderBuffers& buffers);
};

// The states of a read. Every change of state is Read::enter, which holds
// the changes allowed and, in a debug build, asserts what each state
// implies; a state is left only where read.cpp says.
enum class ReadState : uint8_t {
    Free,          // no read: a slot between two reads, or a read dropped
    Prepared,      // described, nothing read, no file open, not handed in
    HandedIn,      // a task of it is a reader's: nobody else touches it until awaitRead returns
    TaskDone,      // the task is done: its polls are to be made here, in order
    InStretches,   // a long pair's further blocks in stretches, several in flight
    OnMainThread,  // read here, from the step where it stands, its first skip polls made
    Complete,      // the outcome is known; its files are still to be closed
    Taken,         // closed, its outcome the comparison's
};

// The polls of a read's steps: counted on a reader, made on the main thread
// (after the first skip, which a read done anew has made already).
struct Polls {
    bool onMainThread;
    int32_t skip;
    int32_t count;
    void poll();
};

// One read with what it needs, and its life (compare/read.cpp): prepared
// for its files, handed to a reader or done where it is taken, taken by the
// main thread step by step in the order a single reader reads it (each
// step's poll made there), undone and redone from where it began where the
// run waited for a key since, and dropped unread where nobody takes it. What
// its steps read is in read_steps.cpp; the fields are theirs.
struct Read {
    // A new read of the catalogue's files j (and k), on the main thread.
    void prepare(ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request = PrefixRequest());
    // To the readers; ahead: for a later stage or run, not needed next.
    void handIn(bool ahead);
    // What the read found, as a single reader would have found it here:
    // its polls made in order, a step done anew where the run has waited for
    // a key since it was done, the rest done here where no reader did it
    // (meanwhile: what the main thread hands in while a reader reads on). A
    // failed close ends the process.
    CompareRead take(void (*meanwhile)());
    // A read nobody handed in, done where it is taken.
    CompareRead doHere();
    // The reader done with it, its files closed without a word: nobody takes
    // it (whatever state it was in: a comparison may end anywhere).
    void drop();
    ReadState state() const { return state_; }

    // A task on a reader (a ReadTask): one step; of a pair or a
    // whole-content hash, up to blocksPerTask steps, each of one block, so
    // that a pair read ahead is read far ahead. On a reader whose files are
    // its own a task is one step and leaves no file open: a read it finishes
    // it closes, failures kept; one it does not it closes and marks
    // redoHere. Where more than a block is left of a pair read on readers
    // that share their files, its further blocks go in stretches of
    // blocksPerStretch, stretchesInFlight at once (both in read_types.h).
    static void onReader(void* job, ReaderBuffers& buffers);

    // The files in the order a single reader closes them, failures kept; and
    // without a word.
    void close();
    void closeQuietly();

    // What the steps (compare/read_steps.cpp) read and keep. A sample is one
    // step, a whole-content hash or a pair one step per block of
    // compareBlockSize bytes, the files kept open between the steps. Each
    // step polls the keyboard once before it reads (and before it opens,
    // where it opens), so that a step can be done anew from where it began.
    CompareRead found;
    PrefixRequest request;  // Segment, Probe
    ReadFile a, b;
    int64_t sizeA = 0, sizeB = 0;  // as catalogued
    platform::FileHandle fileA = 0, fileB = 0;
    bool openA = false, openB = false;
    bool openedInStep = false;  // the last step opened the files
    bool openedInTask = false;  // the last task on a reader opened them
    bool complete = false;      // the outcome is known
    int64_t done = 0;           // bytes of the first file read so far
    uint64_t hash = 0;          // Whole: the hash of those bytes
    int64_t taskDone = 0;       // done and hash before the last task
    uint64_t taskHash = 0;
    uint64_t hashAfterBlock[blocksPerTask] = {};  // Whole: the hash after each block of the task
    int32_t polls = 0;   // keyboard polls of the last task, one a block
    int32_t error = 0;   // the unhandled failure after them (a close), or 0
    bool errorInSecond = false;  // it is the second file's
    ReadTicket ticket = noReadTicket;
    uint32_t keyWaitsAtHandIn = 0;
    bool ahead = false;
    // A reader whose files are its own could not finish the read in its
    // task (a file has grown past a block since the scan), or a reader found
    // too many files open: it closed the files, and the main thread does the
    // read anew.
    bool redoHere = false;
    int32_t blocksFromRuns = 0;  // of this read, taken as read in stretches
    uint32_t openedAt = 0;  // steadyMilliseconds() when a reader opened the files

private:
    void enter(ReadState next);
    void check() const;
    void awaitTask();
    void takeTask(void (*meanwhile)());
    void takeStretches(void (*meanwhile)());
    void readHere();
    void dropRuns();
    void undo(int32_t poll);
    void restart();
    void resubmit(void (*meanwhile)());

    ReadState state_ = ReadState::Free;
    int32_t skip_ = 0;  // OnMainThread: the polls made already
    BlockRun runs_[stretchesInFlight];
    int32_t runHead_ = 0, runsInFlight_ = 0;  // the oldest stretch in flight, and how many
};

// One step of the read: its keyboard poll, the open where none was made
// yet, then at most one block (compare/read_steps.cpp).
void readStep(Read& r, ReaderBuffers& buffers, Polls& polls);
// A sample and a stretch are read in one step, opened and closed in it.
bool isOneStep(ReadKind kind);
