// The comparison of a run: every first file takes its turn against the later
// files of the run that no group has taken yet, reading both block by block
// (compareBlockSize bytes; the reads themselves, done ahead by the readers,
// are in compare/compare_reads.cpp). A run of many files of one size is
// first sorted into content classes, so that a run of distinct files costs
// one read of each file instead of a comparison of every pair.
#include "compare/compare.h"

#include "catalog/run_options.h"
#include "catalog/further_names.h"
#include "catalog/scan.h"
#include "compare/compare_reads.h"
#include "compare/prefix_candidates.h"
#include "compare/read.h"
#include "compare/run_plan.h"
#include "compare/same_file.h"
#include "console/console.h"
#include "console/progress.h"
#include "platform/platform.h"
#include "text/codepage.h"

namespace {

GroupPrinter groupPrinter = {nullptr, nullptr, nullptr};

enum class Match : uint8_t { None, Member, SecondName, FirstLeftOut, SecondLeftOut };

// A file that is no longer the one catalogued (or cannot be read) is in no
// group and is no original from here on; it is named once.
void leaveOut(int32_t index, LeftOut why) {
    uint8_t& marks = entryAt(index).marks;
    marks = static_cast<uint8_t>((marks | markMatched | markLeftOut) & ~markToPrint);
    if (groupPrinter.printLeftOut != nullptr) groupPrinter.printLeftOut(index, why == LeftOut::Changed);
}

// k left out of its pair with j, as a single reader meets the two: that
// reader opens j first, which a reader that opened both ahead has not seen
// since; a j changed or gone meanwhile is what is left out then.
Match leaveOutSecond(int32_t j, int32_t k, LeftOut why, bool readAhead) {
    if (readAhead) {
        const LeftOut first = lookAgain(j);
        if (first != LeftOut::No) {
            leaveOut(j, first);
            return Match::FirstLeftOut;
        }
    }
    leaveOut(k, why);
    return Match::SecondLeftOut;
}

// Compares the pair (j, k): k is a member of j's group when j's whole
// content is the start of k's (for equal sizes: the files are identical).
// Only the first file's length of the second is compared: a second file that
// has grown since the scan holds bytes its partner lacks. A name of j, or of
// a member taken already, agrees byte for byte but is no member: the group
// would list one file twice (for a name of j, DEL_DUP.BAT would delete the
// only copy). owner: the member a second name names.
//
// A reader that compared the pair opened k ahead of its turn: k is looked at
// again here, where a single reader opens it (its identity and size, no
// byte read), so that a file changed or gone since is left out as that
// reader would leave it out. readAhead: whether the read was opened ahead.
// members: those of j's group so far, for the names of one file.
Match comparePair(int32_t j, int32_t k, TurnMembers& members, bool& readAhead, int32_t& owner) {
    CompareRead read = takeRead(ReadKind::Pair, j, k);
    readAhead = read.readAhead;
    owner = j;
    switch (read.outcome) {
        case PairOutcome::FirstLeftOut: leaveOut(j, read.leftOut); return Match::FirstLeftOut;
        case PairOutcome::SecondLeftOut: return leaveOutSecond(j, k, read.leftOut, read.readAhead);
        case PairOutcome::Identical:
            if (read.readAhead) {
                const LeftOut why = lookAgain(k);
                if (why != LeftOut::No) return leaveOutSecond(j, k, why, true);
            }
            if (namesOfOneFileMayRepeat() && members.nameOfMember(k, read.second, owner)) return Match::SecondName;
            return Match::Member;
        case PairOutcome::SameFile:
            if (namesOfOneFileMayRepeat()) members.preferMemberOfSameInode(k, read.second, owner);
            return Match::SecondName;
        case PairOutcome::Different: break;
    }
    return Match::None;
}

// Only the marks byte is written: the readers read the entries' paths
// meanwhile.
void mark(int32_t index, uint8_t marks) {
    uint8_t& entryMarks = entryAt(index).marks;
    entryMarks = static_cast<uint8_t>(entryMarks | marks);
}

// A second name of a file of j's group takes no turn of its own: whatever
// is identical to it is identical to j and was in j's turn. It is listed as
// a further name of the member it names (owner), and the statistics count
// its file once.
void markSecondName(int32_t index, int32_t owner) {
    mark(index, markMatched);
    forgetSecondName(entryAt(index).size.get());
    addShownName(owner, index);
}

bool isMatched(int32_t index) { return (entryAt(index).marks & markMatched) != 0; }

// The plan of the run being compared: the members of a turn's group are
// j and later files of its class.
const RunPlan* turnPlan = nullptr;
int32_t nextInTurn(int32_t index) { return turnPlan->nextInClass(index); }

// An original that goes during its turn takes no group: the members it found
// take their own turns (they come after it in its class).
void releaseMembers(int32_t j) {
    for (int32_t i = turnPlan->nextInClass(j); i >= 0; i = turnPlan->nextInClass(i)) {
        uint8_t& marks = entryAt(i).marks;
        if ((marks & markToPrint) != 0) marks = static_cast<uint8_t>(marks & ~(markToPrint | markMatched));
    }
}

// The group of j's turn to the printer, along j's class; the marks are the
// comparison's alone, so it takes markToPrint off again.
void printTurn(int32_t j) {
    if (groupPrinter.printGroupAlong != nullptr) groupPrinter.printGroupAlong(j, nextInTurn);
    for (int32_t i = j; i >= 0; i = nextInTurn(i)) {
        uint8_t& marks = entryAt(i).marks;
        marks = static_cast<uint8_t>(marks & ~markToPrint);
    }
}

// A group of a run compared with /l, given by its members.
void printListedGroup(const int32_t* members, int32_t count) {
    if (groupPrinter.printGroupOf != nullptr) groupPrinter.printGroupOf(members, count);
    for (int32_t m = 0; m < count; ++m) {
        uint8_t& marks = entryAt(members[m]).marks;
        marks = static_cast<uint8_t>(marks & ~markToPrint);
    }
}

// Sorts the run into content classes: the samples and whole-content hashes
// the plan asks for, each taken where the plan needs it.
void classifyRun(RunPlan& plan) {
    while (plan.stage() != PlanStage::Turns) {
        planReads(plan);
        PlanCursor cursor;
        ReadKey key;
        bool onwards = true;
        while (onwards && plan.nextRead(cursor, key)) {
            const CompareRead read = takeRead(key.kind, key.j, key.k);
            onwards = plan.takeHash(key, read.hash, read.whole, read.asCatalogued);
        }
        if (onwards) plan.advance();
    }
}

}  // namespace

void setGroupPrinter(const GroupPrinter& printer) { groupPrinter = printer; }

void compareRun(int32_t first, int32_t last) {
    beginRun(first, last);
    for (int32_t i = first; i <= last; ++i) entryAt(i).marks = 0;
    if (prefixRun(first, last) && comparePrefixRun(first, last, printListedGroup)) return endRun(last);
    // The checksums come back when the plan ends, however the run ends.
    RunPlan plan;
    plan.begin(first, last, true);
    turnPlan = &plan;
    classifyRun(plan);
    for (int32_t j = first; j < last; ++j) {
        if (isMatched(j)) continue;
        // Which pairs the turn compares is known at its start: a turn marks
        // only the files it compares.
        plan.beginTurn(j, isMatched);
        planReads(plan);
        TurnMembers members;
        PlanCursor cursor;
        ReadKey pair;
        bool found = false, gone = false, lastReadAhead = false;
        while (!gone && plan.nextRead(cursor, pair)) {
            pollKeyboard();
            int32_t owner = j;
            switch (comparePair(j, pair.k, members, lastReadAhead, owner)) {
                case Match::Member:
                    mark(j, markMatched | markToPrint);
                    mark(pair.k, markMatched | markToPrint);
                    found = true;
                    break;
                case Match::SecondName: markSecondName(pair.k, owner); break;
                case Match::FirstLeftOut: gone = true; break;
                case Match::SecondLeftOut:
                case Match::None: break;
            }
        }
        // The original was last opened for the turn's last pair: where a
        // reader opened it ahead, it is looked at again before its group is
        // written, as a single reader would have found it there.
        if (found && !gone && lastReadAhead) {
            const LeftOut why = lookAgain(j);
            if (why != LeftOut::No) {
                leaveOut(j, why);
                gone = true;
            }
        }
        if (gone) releaseMembers(j);
        // Only this turn can have marked entries to print, all in j's class
        // from j on; a turn that found nothing would print nothing.
        else if (found) printTurn(j);
    }
    plan.end();
    turnPlan = nullptr;
    endRun(last);
}

namespace {

// What the progress line counts: the bytes of the files of a run, and of
// every run.
uint64_t bytesOfRun(int32_t first, int32_t last) {
    uint64_t bytes = 0;
    for (int32_t i = first; i <= last; ++i) bytes += static_cast<uint64_t>(entryAt(i).size.get());
    return bytes;
}

uint64_t bytesOfAllRuns() {
    uint64_t bytes = 0;
    int32_t first = 0, last = -1;
    while (nextCandidateRun(last + 1, first, last)) bytes += bytesOfRun(first, last);
    return bytes;
}

}  // namespace

void findCandidateRuns() {
    ComparisonReads reads;
    beginCompareProgress(bytesOfAllRuns());
    uint64_t bytesBefore = 0;
    int32_t first = 0, last = -1;
    while (nextCandidateRun(last + 1, first, last)) {
        const uint64_t bytes = bytesOfRun(first, last);
        showRunProgress(bytesBefore, bytes, last - first + 1, entryAt(first).path);
        compareRun(first, last);
        bytesBefore += bytes;
    }
    endProgress();
}
