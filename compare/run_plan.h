// The plan of one run's comparison: its stages, the reads each stage needs
// and what their results decide. A run of five or more files of one size,
// or of two or more of more than a block each (without /l), is first sorted
// into content classes: a sample of every file,
// then a hash of the whole content of every file whose sample three or more
// share (where the samples do not cover the files whole); then come the
// turns, each first file against the later unmatched files of its class.
// Any other run, and one where a file no longer has its catalogued size, has
// one class: the pairwise turns. The comparison drives the plan of the run
// it compares; the read-ahead drives plans of later runs, with the same
// decisions.
//
// A stage is walked with a cursor, so the reads handed in and the reads
// taken are two walks over one list that nobody stores.
//
// Each file's key, and in the turns the next file of its class, take 32
// bits. The plan of the run being compared keeps them in the files' checksum
// fields, which every file of the run shares, and gives the checksum back at
// end(): a run of a million files then needs only the sort's order beside
// the catalogue. Plans of runs ahead keep them in vectors of their own, as
// the catalogue must stay as it is for the runs after the one compared.
#pragma once

#include <cstdint>
#include <vector>

#include "compare/read_types.h"

// How a run is compared. Pairwise gives every first file its turn against
// every later file not yet matched. Grouped, for a run of files of one size,
// first reads each file once and sorts the run into classes by a hash of the
// content, then gives the same turns within each class only: since identity
// is an equivalence, it finds the same groups with the same originals, in the
// same order; a run of five or more found with /l is compared through
// prefix hashes (compare/prefix_candidates.h), with the same outcome. Runs
// of two are always compared pairwise, and so are /l runs of up to four.
// The tests set Pairwise to check the others against it.
enum class ComparisonMethod { Pairwise, Grouped };
void setComparisonMethod(ComparisonMethod method);

// Whether a run is sorted into content classes; whether it is a run of /l
// compared through prefix hashes (compare/prefix_candidates.h) instead of
// this plan.
bool groupedRun(int32_t first, int32_t last);
bool prefixRun(int32_t first, int32_t last);

enum class PlanStage : uint8_t { Samples, Wholes, Turns };

// Where a walk over a stage's reads stands.
struct PlanCursor {
    uint32_t i = 0;   // Samples, Wholes: the reads given
    int32_t j = -1;   // Turns: the turn's first file and the last second file given
    int32_t k = -1;
};

class RunPlan {
public:
    RunPlan() = default;
    RunPlan(const RunPlan&) = delete;
    RunPlan& operator=(const RunPlan&) = delete;
    ~RunPlan() { end(); }
    // inEntries: the plan of the run being compared (see above).
    void begin(int32_t first, int32_t last, bool inEntries = false);
    // The checksums back, where the plan kept its values in the entries.
    void end();
    PlanStage stage() const { return stage_; }
    int32_t first() const { return first_; }
    int32_t last() const { return last_; }

    // The reads of the current stage in the order they are taken, from a
    // new cursor on. For the turns: the pairs of the turn set by beginTurn.
    bool nextRead(PlanCursor& cursor, ReadKey& key) const;
    // The result of a read of the Samples or Wholes stage, in that order.
    // false: the file no longer has its catalogued size; the run is then
    // compared pairwise (the pairwise turns name the file with the proper
    // message) and the rest of the stage is not needed.
    bool takeHash(const ReadKey& key, uint64_t hash, bool whole, bool asCatalogued);
    // Once every read of the stage was taken: the next stage.
    void advance();

    // Turns: the next file of index's class after it, or -1.
    int32_t nextInClass(int32_t index) const;
    // Sets the turn of j: the later files of its class that isMatched does
    // not exclude. With j < 0, the first turn of every class, as a run
    // ahead has them before any pair is compared.
    void beginTurn(int32_t j, bool (*isMatched)(int32_t));

private:
    void sortIntoClasses();
    void pairwise();
    bool nextPair(PlanCursor& cursor, ReadKey& key) const;
    std::vector<int32_t> byKey() const;
    std::size_t at(int32_t index) const { return static_cast<std::size_t>(index - first_); }
    // A file's key and its next file in its class, by its place in the run.
    uint32_t keyOf(int32_t place) const;
    void setKey(std::size_t place, uint32_t key);
    int32_t nextOf(std::size_t place) const;
    void setNext(std::size_t place, int32_t next);
    // Every file's key 0, or every file alone in its class.
    void clearKeys();
    void clearNext();

    int32_t first_ = 0, last_ = -1;
    bool inEntries_ = false;
    int32_t checksum_ = 0;  // inEntries_: the run's checksum
    PlanStage stage_ = PlanStage::Turns;
    bool coveredWhole_ = true;  // the samples are the files' whole content
    // Samples: each file's sample hash; after Wholes, with the whole-content
    // hash folded in where one was made (for all files of a sample or none).
    // 32 bits, so that a run of a million files stays within the memory
    // budget: keys that meet by chance only cost the comparison of a pair.
    // Without inEntries_ only.
    std::vector<uint32_t> key_;
    std::vector<bool> toHash_;     // Wholes: the files to hash, by place
    std::vector<int32_t> next_;    // Turns: nextInClass, without inEntries_
    std::vector<bool> leads_;      // Turns: the first file of a class of two or more
    int32_t turn_ = 0;
    bool (*isMatched_)(int32_t) = nullptr;
};
