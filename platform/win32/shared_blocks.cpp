// The Windows layer's shared blocks: the console build shares none. NTFS
// has no such call, and ReFS's block cloning compares nothing, so a file
// changed since the run could lose its bytes; every request is refused as
// one that this file system cannot do.
#include "platform/platform.h"

#include "platform/win32/win32_shared.h"

namespace platform {

ShareResult shareBlocks(FileHandle, FileHandle, int64_t) {
    ShareResult result;
    result.outcome = ShareOutcome::NotShareable;
    result.errorCode = ERROR_NOT_SUPPORTED;
    return result;
}

ShareResult askSharing(FileHandle original, FileHandle duplicate) { return shareBlocks(original, duplicate, 0); }

int32_t tryBlocksInCommon(FileHandle, FileHandle, int64_t, BlocksInCommon& blocks) {
    blocks = BlocksInCommon();
    return ERROR_NOT_SUPPORTED;
}

}  // namespace platform
