// Sharing one duplicate's blocks: the extents first (a duplicate already in
// its original's blocks costs no request, so a second act does nothing),
// then the kernel's compare-and-share, then a look that the file is as it
// was (its size and times) and the extents again for the bytes shared.
#include "act/share_step.h"

#include <algorithm>

namespace {

using platform::ShareOutcome;

ShareStep step(ShareStepOutcome outcome, int64_t bytes = 0, int32_t error = 0) {
    ShareStep s;
    s.outcome = outcome;
    s.bytesShared = bytes;
    s.error = error;
    return s;
}

// The duplicate is still the file it was before the request: the kernel
// changes neither its size nor its times, so another value means that
// something wrote it meanwhile.
bool unchanged(platform::FileHandle file, const platform::OpenFileFacts& before) {
    platform::OpenFileFacts now;
    return platform::tryOpenFileFacts(file, now) == 0 && now.identity == before.identity &&
           now.size == before.size && now.modified == before.modified && now.changed == before.changed;
}

// What the kernel's refusal means for the line and for the memo.
ShareStep refused(const platform::ShareResult& result, platform::FileHandle duplicate,
                  const platform::OpenFileFacts& before, SharingMemo& memo) {
    switch (result.outcome) {
        case ShareOutcome::NotShareable:
            memo.remember(before.identity.volume);
            return step(ShareStepOutcome::NotShareable, 0, result.errorCode);
        case ShareOutcome::OtherFileSystem: return step(ShareStepOutcome::OtherFileSystem, 0, result.errorCode);
        case ShareOutcome::Differs: return step(ShareStepOutcome::Changed);
        case ShareOutcome::Shared: break;
        case ShareOutcome::Failed: break;
    }
    // A file shortened or written during the request is refused with an
    // error of its own; it is a changed file all the same.
    if (!unchanged(duplicate, before)) return step(ShareStepOutcome::Changed);
    return step(ShareStepOutcome::Failed, 0, result.errorCode);
}

}  // namespace

bool SharingMemo::refuses(uint64_t volume) const {
    return std::find(refusing_.begin(), refusing_.end(), volume) != refusing_.end();
}

void SharingMemo::remember(uint64_t volume) {
    if (!refuses(volume)) refusing_.push_back(volume);
}

ShareStep shareWithOriginal(platform::FileHandle original, platform::FileHandle duplicate,
                            const platform::OpenFileFacts& before, bool dryRun, SharingMemo& memo) {
    if (memo.refuses(before.identity.volume)) return step(ShareStepOutcome::NotShareable);
    const int64_t length = before.size;
    platform::BlocksInCommon was;
    // Where the file system does not tell its extents, the request decides.
    const bool known = platform::tryBlocksInCommon(original, duplicate, length, was) == 0;
    if (known && was.common == was.mapped) {
        return step(was.storedInline > 0 ? ShareStepOutcome::NothingToShare : ShareStepOutcome::AlreadyShared);
    }
    const platform::ShareResult result =
        dryRun ? platform::askSharing(original, duplicate) : platform::shareBlocks(original, duplicate, length);
    if (result.outcome != ShareOutcome::Shared) return refused(result, duplicate, before, memo);
    if (dryRun) return step(ShareStepOutcome::WouldShare, known ? was.mapped - was.common : 0);
    if (!unchanged(duplicate, before)) return step(ShareStepOutcome::Changed);
    platform::BlocksInCommon now;
    if (platform::tryBlocksInCommon(original, duplicate, length, now) != 0) {
        return step(ShareStepOutcome::Shared, 0);
    }
    return step(ShareStepOutcome::Shared, std::max<int64_t>(0, now.common - (known ? was.common : 0)));
}
