// The act on one line: the checks in the order a line needs them, and the
// removal or the link. A directory and a file are what the scan saw only
// where their device and inode are the catalogued ones. Names are handed to the platform as the bare name
// in a directory descriptor, never as a path, so no part of a path is
// looked up twice; a directory swapped for a link, a FIFO or a link put at
// a name, another user's copy or a file changed after the run lead to a
// kept name and nothing else.
#include "act/act_steps.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::ActResult;
using platform::FileHandle;
using platform::NameFacts;

void (*actHook)(const PlanLine&, ActStage) = nullptr;
void (*comparisonBlock)() = nullptr;

// Large blocks: the comparison reads every byte of both files, as fast as
// the cache or the disk delivers them.
constexpr int32_t blockSize = 1 << 20;

// A name's directory and the name in it, open while the line runs.
struct Place {
    FileHandle directory = 0;
    bool open = false;
    std::string name;
    ~Place() {
        if (open) platform::tryCloseFile(directory);
    }
};

struct OpenFile {
    FileHandle file = 0;
    bool open = false;
    NameFacts facts;
    ~OpenFile() {
        if (open) platform::tryCloseFile(file);
    }
};

Outcome fromResult(ActResult result) { return result == ActResult::Gone ? Outcome::Gone : Outcome::Changed; }

bool is(const platform::FileIdentity& identity, const PlanIdentity& catalogued) {
    return catalogued.known && identity.volume == catalogued.device && identity.index == catalogued.inode;
}

// The directory, the very one the scan listed the name in (another put in
// its place, by a rename too, may hold a name of the same file), and the
// name in it: a regular file of the catalogued device and inode, on the
// directory's file system (a file mounted over the name is not it).
Outcome reach(const PlanLine& line, Place& place, NameFacts& look) {
    if (line.directory.empty() || !line.file.known || !line.directoryIdentity.known) return Outcome::Changed;
    NameFacts directoryFacts;
    const ActResult opened = platform::openDirectoryNoLinks(line.directory, place.directory, directoryFacts);
    if (opened != ActResult::Done) return fromResult(opened);
    place.open = true;
    if (!is(directoryFacts.identity, line.directoryIdentity)) return Outcome::Changed;
    place.name = std::string(line.name());
    const ActResult looked = platform::lookAtName(place.directory, place.name.c_str(), look);
    if (looked != ActResult::Done) return fromResult(looked);
    if (!look.regular || !is(look.identity, line.file) || look.identity.volume != directoryFacts.identity.volume)
        return Outcome::Changed;
    return Outcome::None;
}

// Opened only once the look showed the catalogued regular file, and checked
// again on the open file.
Outcome openReached(const Place& place, const NameFacts& look, OpenFile& open) {
    const ActResult opened = platform::openName(place.directory, place.name.c_str(), open.file, open.facts);
    if (opened != ActResult::Done) return fromResult(opened);
    open.open = true;
    if (!open.facts.regular || !(open.facts.identity == look.identity)) return Outcome::Changed;
    return Outcome::None;
}

// The first length bytes of both open files are equal.
bool sameBytes(FileHandle a, FileHandle b, int64_t length) {
    static std::vector<uint8_t> first(blockSize), second(blockSize);
    for (int64_t at = 0; at < length;) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(blockSize, length - at));
        int32_t gotA = 0, gotB = 0;
        if (platform::tryReadFileAt(a, first.data(), want, at, gotA) != 0 || gotA != want) return false;
        if (platform::tryReadFileAt(b, second.data(), want, at, gotB) != 0 || gotB != want) return false;
        if (std::memcmp(first.data(), second.data(), static_cast<std::size_t>(want)) != 0) return false;
        at += want;
        if (comparisonBlock != nullptr) comparisonBlock();
    }
    return true;
}

// A file system that may show another's files (an overlay, a mirror) shows
// the original under an identity of its own: where a name there has the
// original's size and write time to the nanosecond, or the original lies
// there and the name has its size and time, the name may be the original's
// view, and deleting it deletes the original's bytes (the scan matches such
// a view to one file by size and time, and a copy that kept its time
// matches both). It is kept: a real copy there is missed, which costs space,
// never the last copy.
bool mayShowTheOriginal(const NameFacts& name, const NameFacts& original) {
    return (name.onOverlay || original.onOverlay) && name.size == original.size &&
           name.modified == original.modified;
}

bool unchanged(const NameFacts& was, const NameFacts& now) {
    return was.identity == now.identity && was.size == now.size && was.modified == now.modified;
}

// Equal to the original (a longer member: beginning with it). A further
// name of the file found equal just before, unchanged since, is not read
// again.
bool equalToOriginal(GroupState& state, const OpenFile& open, bool longer) {
    const int64_t length = state.originalFacts.size;
    if (longer ? open.facts.size < length : open.facts.size != length) return false;
    if (state.equalKnown && unchanged(state.equalFacts, open.facts)) return true;
    if (!sameBytes(state.original, open.file, length)) return false;
    state.equalKnown = true;
    state.equalFacts = open.facts;
    return true;
}

// The last look: the name is still the file that was checked.
bool nameIs(FileHandle directory, const std::string& name, const NameFacts& facts) {
    NameFacts now;
    return platform::lookAtName(directory, name.c_str(), now) == ActResult::Done && now.regular &&
           now.identity == facts.identity;
}

bool stillThere(const Place& place, const NameFacts& facts) { return nameIs(place.directory, place.name, facts); }

Outcome removeChecked(const Place& place, const NameFacts& facts, bool dryRun) {
    if (!stillThere(place, facts)) return Outcome::Changed;
    if (dryRun) return Outcome::WouldDo;
    const ActResult removed = platform::removeName(place.directory, place.name.c_str());
    return removed == ActResult::Done ? Outcome::Done : fromResult(removed);
}

// A temporary name of random letters beside the duplicate.
std::string temporaryName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t random[16];
    platform::randomBytes(random, sizeof random);
    std::string name = ".zwil-";
    for (uint8_t r : random) name += letters[r % (sizeof letters - 1)];
    return name;
}

// While a temporary name exists, Ctrl-C and the other ending signals wait:
// the step ends with the name renamed or removed.
struct EndingSignalsHeld {
    EndingSignalsHeld() { platform::holdEndingSignals(); }
    ~EndingSignalsHeld() { platform::releaseEndingSignals(); }
};

// The temporary name (the original) takes the duplicate's place. Where the
// file system can, the two names are exchanged and what the temporary name
// then holds must be the duplicate checked, or the exchange is undone: a
// name swapped even after the last look is never replaced. Elsewhere the
// temporary name is renamed over the duplicate.
Outcome replaceByTemporary(const Place& place, const std::string& temporary, const NameFacts& duplicate,
                           const NameFacts& original) {
    const char* name = place.name.c_str();
    if (platform::exchangeNames(place.directory, temporary.c_str(), name) == ActResult::Done) {
        if (nameIs(place.directory, temporary, duplicate)) {
            platform::removeName(place.directory, temporary.c_str());
            return Outcome::Done;
        }
        platform::exchangeNames(place.directory, temporary.c_str(), name);
        if (nameIs(place.directory, temporary, original)) platform::removeName(place.directory, temporary.c_str());
        return Outcome::Changed;
    }
    if (platform::renameOver(place.directory, temporary.c_str(), name) == ActResult::Done) return Outcome::Done;
    platform::removeName(place.directory, temporary.c_str());
    return Outcome::NotLinkable;
}

// The original gets a new name of random letters in the duplicate's
// directory (a name taken meanwhile is never replaced nor followed: another
// is tried), which must then be the original; after the duplicate's last
// look it takes the duplicate's place. On any failure the new name goes and
// the duplicate stays.
Outcome linkChecked(const PlanLine& line, const Place& place, const NameFacts& duplicate, const GroupState& state,
                    bool dryRun) {
    if (dryRun) return stillThere(place, duplicate) ? Outcome::WouldDo : Outcome::Changed;
    const EndingSignalsHeld held;
    std::string temporary;
    ActResult linked = ActResult::Exists;
    for (int attempt = 0; attempt < 8 && linked == ActResult::Exists; ++attempt) {
        temporary = temporaryName();
        linked = platform::linkOpenFile(state.original, place.directory, temporary.c_str());
    }
    if (linked != ActResult::Done) return Outcome::NotLinkable;
    const bool ours = nameIs(place.directory, temporary, state.originalFacts);
    if (ours && stillThere(place, duplicate)) {
        if (actHook != nullptr) actHook(line, ActStage::AfterLastLook);
        return replaceByTemporary(place, temporary, duplicate, state.originalFacts);
    }
    platform::removeName(place.directory, temporary.c_str());
    return ours ? Outcome::Changed : Outcome::NotLinkable;
}

Outcome openOriginal(const PlanLine& line, GroupState& state) {
    Place place;
    NameFacts look;
    if (reach(line, place, look) != Outcome::None) return Outcome::None;
    OpenFile open;
    if (openReached(place, look, open) != Outcome::None) return Outcome::None;
    state.originalOpen = true;
    state.original = open.file;
    state.originalFacts = open.facts;
    state.originalDirectory = place.directory;
    state.originalName = place.name;
    open.open = false;
    place.open = false;
    return Outcome::None;
}

Outcome fromShareStep(ShareStepOutcome outcome, bool dryRun) {
    switch (outcome) {
        case ShareStepOutcome::Shared: return Outcome::Done;
        case ShareStepOutcome::WouldShare: return Outcome::WouldDo;
        case ShareStepOutcome::AlreadyShared: return Outcome::AlreadyShared;
        case ShareStepOutcome::NothingToShare: return Outcome::NothingToShare;
        case ShareStepOutcome::Changed: return Outcome::Changed;
        case ShareStepOutcome::NotShareable: return Outcome::NotShareable;
        case ShareStepOutcome::OtherFileSystem: return Outcome::OtherFileSystem;
        case ShareStepOutcome::Failed: break;
    }
    return dryRun ? Outcome::WouldDo : Outcome::NotShared;
}

// CLONE_DUP, a duplicate reached and of the original's owner: its blocks
// shared where the kernel finds the original's bytes. No byte is read
// here: the kernel compares them itself, under the lock of both files. A
// further name of the file just acted on counts with it; a file system that
// refused once is passed over at once.
Outcome shareDuplicate(const Place& place, const NameFacts& look, bool dryRun, GroupState& state) {
    if (state.sharedKnown && look.identity == state.sharedIdentity) return state.sharedOutcome;
    if (state.sharing.refuses(look.identity.volume)) return Outcome::NotShareableToo;
    OpenFile open;
    if (const Outcome opened = openReached(place, look, open); opened != Outcome::None) return opened;
    if (open.facts.size != state.originalFacts.size) return Outcome::Changed;
    platform::OpenFileFacts before;
    if (platform::tryOpenFileFacts(open.file, before) != 0 || !(before.identity == look.identity))
        return Outcome::Changed;
    const ShareStep step = shareWithOriginal(state.original, open.file, before, dryRun, state.sharing);
    const Outcome outcome = fromShareStep(step.outcome, dryRun);
    state.bytesShared = step.bytesShared;
    state.sharedKnown = true;
    state.sharedIdentity = look.identity;
    state.sharedOutcome = outcome == Outcome::NotShareable ? Outcome::NotShareableToo : outcome;
    return outcome;
}

// A duplicate: deleted (longer: a longer member), linked or shared.
Outcome actOnDuplicate(const PlanLine& line, PlanKind kind, bool dryRun, GroupState& state) {
    if (!state.originalOpen) return Outcome::Changed;
    Place place;
    NameFacts look;
    if (const Outcome reached = reach(line, place, look); reached != Outcome::None) return reached;
    const NameFacts& original = state.originalFacts;
    if (look.identity == original.identity) return Outcome::Changed;
    if (look.size == 0 || original.size == 0) return Outcome::Empty;
    const bool link = line.command == PlanCommand::Link;
    // Shared blocks hand no file over, but the extents of his own file would
    // tell the other user that the original holds its content.
    if (look.owner != original.owner) return Outcome::OtherOwner;
    if (link && (look.group != original.group || look.mode != original.mode)) return Outcome::OtherOwner;
    if (link && look.identity.volume != original.identity.volume) return Outcome::OtherFileSystem;
    if (line.command == PlanCommand::Share) return shareDuplicate(place, look, dryRun, state);
    OpenFile open;
    if (const Outcome opened = openReached(place, look, open); opened != Outcome::None) return opened;
    if (mayShowTheOriginal(open.facts, original)) return Outcome::MaybeOriginal;
    if (!equalToOriginal(state, open, line.command == PlanCommand::DeleteLonger)) return Outcome::Changed;
    if (kind == PlanKind::DeleteAll) state.confirmed = true;
    if (actHook != nullptr) actHook(line, ActStage::AfterComparison);
    // Another user who may write the original's directory, or a second act
    // whose original this duplicate is, may have removed it meanwhile: this
    // copy could be the last. (A link needs the original's name no more
    // than its open file, which the kernel links only while it has a name.)
    if (!link && !nameIs(state.originalDirectory, state.originalName, original)) return Outcome::Changed;
    return link ? linkChecked(line, place, open.facts, state, dryRun) : removeChecked(place, open.facts, dryRun);
}

// DEL_ALL, after the group: a name of the original, deleted only where a
// duplicate confirmed it.
Outcome actOnOriginalName(const PlanLine& line, bool dryRun, GroupState& state) {
    if (!state.originalOpen || !state.confirmed) return Outcome::Changed;
    Place place;
    NameFacts look;
    if (const Outcome reached = reach(line, place, look); reached != Outcome::None) return reached;
    if (!(look.identity == state.originalFacts.identity)) return Outcome::Changed;
    if (look.size == 0) return Outcome::Empty;
    return removeChecked(place, look, dryRun);
}

}  // namespace

void setComparisonBlockHook(void (*hook)()) { comparisonBlock = hook; }

void setActHook(void (*hook)(const PlanLine& line, ActStage stage)) { actHook = hook; }

void endGroup(GroupState& state) {
    if (state.originalOpen) {
        platform::tryCloseFile(state.original);
        platform::tryCloseFile(state.originalDirectory);
    }
    SharingMemo sharing = std::move(state.sharing);
    state = GroupState{};
    state.sharing = std::move(sharing);
}

Outcome actOnLine(const PlanLine& line, PlanKind kind, bool dryRun, GroupState& state) {
    state.bytesShared = 0;  // only the line that shares sets it
    if (line.group != state.group) {
        endGroup(state);
        state.group = line.group;
    }
    switch (line.command) {
        case PlanCommand::Keep: return Outcome::None;
        case PlanCommand::Protected: return Outcome::Protected;
        case PlanCommand::Original: return openOriginal(line, state);
        case PlanCommand::DeleteOriginal: return actOnOriginalName(line, dryRun, state);
        case PlanCommand::Delete:
        case PlanCommand::DeleteLonger:
        case PlanCommand::Link:
        case PlanCommand::Share: break;
    }
    return actOnDuplicate(line, kind, dryRun, state);
}
