// The act on one line of a plan: what `zwil --apply` does with a name, and
// what came of it. Every name is reached through its catalogued physical
// directory, opened without following a link; it must be the regular file
// of the catalogued inode, of the original's owner (for a link also of its
// group and mode), and equal to the group's original, compared through the
// open files; a last look just before the name is removed or replaced must
// show the same file, and before a removal the original still at its name.
// Whatever else is found keeps the name.
#pragma once

#include <cstdint>
#include <string>

#include "act/plan.h"
#include "act/share_step.h"
#include "platform/platform.h"

enum class Outcome : uint8_t {
    None,             // nothing to do or tell (original, behalte)
    Protected,        // geschuetzt: kept as the user asked, never opened; counted
    Done,             // deleted or linked
    WouldDo,          // the dry run: it would have been done
    Gone,             // "übersprungen (nicht vorhanden)"
    Changed,          // "übersprungen (verändert)"
    OtherOwner,       // "übersprungen (anderer Besitzer)"
    OtherFileSystem,  // "übersprungen (anderes Dateisystem)"
    NotLinkable,      // "übersprungen (nicht verlinkbar)"
    Empty,            // "übersprungen (leer)": no empty file is deleted
    // "übersprungen (vielleicht das Original)": a name an overlay or a mirror
    // shows, with the original's size and write time, may show the original
    MaybeOriginal,
    // CLONE_DUP: Done is a file whose blocks are its original's now.
    AlreadyShared,    // "bereits geteilt": nothing submitted
    NothingToShare,   // kept inside the file system's records: no blocks of its own
    NotShareable,     // "übersprungen (Dateisystem teilt keine Blöcke)", once per file system
    NotShareableToo,  // a later duplicate there: kept without a line
    NotShared,        // "übersprungen (nicht teilbar)": another refusal
};

// What the lines of one group share: the original, held open, and whether
// a duplicate of its owner was found equal to it (DEL_ALL deletes the
// original only then). The file last found equal is remembered, so that
// its further names are not compared again while it is unchanged.
struct GroupState {
    uint32_t group = UINT32_MAX;
    bool originalOpen = false;
    platform::FileHandle original = 0;
    platform::NameFacts originalFacts;
    // The original's directory and name, held so that a duplicate is
    // deleted only while the original still stands at its name: the open
    // file alone would keep its bytes only until the act ends.
    platform::FileHandle originalDirectory = 0;
    std::string originalName;
    bool confirmed = false;
    bool equalKnown = false;
    platform::NameFacts equalFacts;
    // CLONE_DUP: the file last acted on, so that its further names count
    // with it, and the bytes the last line shared (measured). The file
    // systems that share no blocks are the act's, not the group's: they
    // stay from group to group.
    bool sharedKnown = false;
    platform::FileIdentity sharedIdentity;
    Outcome sharedOutcome = Outcome::None;
    int64_t bytesShared = 0;
    SharingMemo sharing;
};

// Acts on the line (dryRun: everything but the change itself). The state
// follows the group the line belongs to.
Outcome actOnLine(const PlanLine& line, PlanKind kind, bool dryRun, GroupState& state);
// Closes what the state holds open.
void endGroup(GroupState& state);

// Called once for every block the comparison reads (the progress line of a
// long comparison); nullptr: nothing.
void setComparisonBlockHook(void (*hook)());

// Where a test may change the tree while a duplicate is acted on: right
// after it was found equal (before its last look), and right after its
// last look (before a link takes its place). Nothing is wired in the
// program.
enum class ActStage : uint8_t { AfterComparison, AfterLastLook };
void setActHook(void (*hook)(const PlanLine& line, ActStage stage));
