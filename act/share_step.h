// CLONE_DUP.SH's act on one duplicate, once it has been reached and opened
// as the file catalogued: the file system gives it its original's blocks,
// where the kernel finds the same bytes. The duplicate stays a file of its
// own (inode, names, owner, mode and times); what is shared is measured
// from the extents before and after, not assumed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

enum class ShareStepOutcome : uint8_t {
    Shared,           // its blocks are the original's now
    WouldShare,       // the dry run: the file system could share them
    AlreadyShared,    // "bereits geteilt": nothing submitted
    NothingToShare,   // kept inside the file system's records (btrfs, small files)
    Changed,          // the kernel found other bytes, or the file changed meanwhile
    NotShareable,     // this file system shares no blocks (said once per file system)
    OtherFileSystem,  // the original lies on another file system
    Failed,           // any other refusal: error
};

struct ShareStep {
    ShareStepOutcome outcome = ShareStepOutcome::Failed;
    int64_t bytesShared = 0;  // newly in the original's blocks, by the extents
    int32_t error = 0;
};

// The file systems found to share no blocks during one act: the first
// refusal is told, every later duplicate there is skipped without a
// request.
class SharingMemo {
public:
    bool refuses(uint64_t volume) const;
    void remember(uint64_t volume);

private:
    std::vector<uint64_t> refusing_;
};

// Shares the duplicate's length bytes with the original's. duplicate is
// open for reading and was checked as the catalogued regular file of that
// length; before are its facts then. dryRun: everything but the request
// that shares.
ShareStep shareWithOriginal(platform::FileHandle original, platform::FileHandle duplicate,
                            const platform::OpenFileFacts& before, bool dryRun, SharingMemo& memo);
