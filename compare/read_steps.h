// The reads of the comparison, one step at a time: a sample is one step, a
// whole-content hash or a pair one step per block of compareBlockSize bytes,
// the files kept open between the steps. Each step polls the keyboard once
// before it reads (and before it opens, where it opens), so that a step can
// be done anew from where it began. The same steps run on a reader, which
// counts the polls and keeps the failure, and on the main thread, which
// polls for real and ends the process on a failure.
#pragma once

#include <cstdint>
#include <string>

#include "compare/compare_reads.h"
#include "platform/platform.h"
#include "reader/reader_pool.h"
#include "text/text.h"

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

// One read with what it needs.
struct Read {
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
    int32_t polls = 0;   // keyboard polls of the last task, one a block
    int32_t error = 0;   // the unhandled failure after them, or 0
    ReadTicket ticket = noReadTicket;
    uint32_t keyWaitsAtHandIn = 0;
    bool ahead = false;
    // A reader whose files are its own could not finish the read in its
    // task (a file has grown past a block since the scan), or a reader found
    // too many files open: it closed the files, and the main thread does the
    // read anew.
    bool redoHere = false;
};

// A new read of the catalogue's files j (and k).
void prepare(Read& r, ReadKind kind, int32_t j, int32_t k, const PrefixRequest& request = PrefixRequest());
// A task on a reader (a ReadTask): one step; of a pair, up to
// blocksPerTask steps, each of one block, so that a pair read ahead is read
// far ahead. On a reader whose files are its own a task is one step and
// leaves no file open: a read it finishes it closes, failures kept; one it
// does not it closes and marks redoHere.
constexpr int32_t blocksPerTask = 8;
void readOnReader(void* job, ReaderBuffers& buffers);
// The rest of the read on the main thread, the first skip polls made
// already; a failed close ends the process.
void readHere(Read& r, int32_t skip);
// The last task again from its poll number `poll` (0: from where it began,
// from the open where it opened the files, since each step polls before it
// opens; more: the blocks before that poll stay as they were read).
void undoTask(Read& r, int32_t poll);
// The files in the order a single reader closes them, failures kept; and
// without a word, for a read nobody takes.
void closeRead(Read& r);
void closeQuietly(Read& r);
