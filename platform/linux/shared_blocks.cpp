// Linux layer, shared blocks: FIDEDUPERANGE gives a duplicate its
// original's blocks after the kernel itself has found the bytes equal, and
// FIEMAP tells where a file's bytes lie, so that a duplicate already in its
// original's blocks is not submitted again and the bytes shared are measured,
// not assumed.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <vector>

#include "platform/platform.h"

namespace {

// The kernel shares at most 1 GiB a request (it shortens a longer one);
// kernels before 4.19 took no more than 16 MiB from btrfs and refused a
// longer request as invalid.
constexpr int64_t largestStep = int64_t{1} << 30;
constexpr int64_t smallStep = int64_t{16} << 20;

bool cannotShareHere(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS || error == ENOTSUP;
}

platform::ShareResult refusal(int error, int64_t shared) {
    platform::ShareResult result;
    result.bytesShared = shared;
    result.errorCode = error;
    if (error == EXDEV) {
        result.outcome = platform::ShareOutcome::OtherFileSystem;
    } else if (cannotShareHere(error)) {
        result.outcome = platform::ShareOutcome::NotShareable;
    } else {
        result.outcome = platform::ShareOutcome::Failed;
    }
    return result;
}

// One request: the bytes the kernel shared from offset on (it may shorten
// the step), or the negative error; differs where it found other bytes.
int64_t shareStep(int original, int duplicate, int64_t offset, int64_t step, bool& differs) {
    // The request and the one target that follows it, as the kernel reads
    // them.
    alignas(file_dedupe_range) unsigned char buffer[sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info)] = {};
    auto* range = reinterpret_cast<file_dedupe_range*>(buffer);
    range->src_offset = static_cast<uint64_t>(offset);
    range->src_length = static_cast<uint64_t>(step);
    range->dest_count = 1;
    file_dedupe_range_info& target = range->info[0];
    target.dest_fd = duplicate;
    target.dest_offset = static_cast<uint64_t>(offset);
    int answer;
    do {
        answer = ioctl(original, FIDEDUPERANGE, range);
    } while (answer != 0 && errno == EINTR);
    if (answer != 0) return -errno;
    if (target.status < 0) return target.status;
    differs = target.status == FILE_DEDUPE_RANGE_DIFFERS;
    return static_cast<int64_t>(target.bytes_deduped);
}

// The extents of a file, from a logical offset on, a batch at a time: a
// file of a hundred thousand extents costs no more memory than one of ten.
class ExtentCursor {
public:
    ExtentCursor(int fd, int64_t end) : fd_(fd), end_(static_cast<uint64_t>(end)) {
        buffer_.resize(sizeof(fiemap) + batch * sizeof(fiemap_extent));
    }
    // 0 and the next extent in extent (ended false at the end), or the
    // error code.
    int next(fiemap_extent& extent, bool& ended) {
        if (index_ == count_) {
            if (last_ || asked_ >= end_) {
                ended = true;
                return 0;
            }
            const int error = fetch();
            if (error != 0) return error;
            if (count_ == 0) {
                ended = true;
                return 0;
            }
        }
        extent = extents()[index_++];
        ended = false;
        return 0;
    }

private:
    static constexpr uint32_t batch = 256;
    fiemap* map() { return reinterpret_cast<fiemap*>(buffer_.data()); }
    fiemap_extent* extents() { return map()->fm_extents; }

    // Written data not yet placed (delayed allocation) has no address: the
    // sync flag has it placed first, which costs nothing where the file
    // has no dirty pages.
    int fetch() {
        std::memset(buffer_.data(), 0, buffer_.size());
        map()->fm_start = asked_;
        map()->fm_length = end_ - asked_;
        map()->fm_flags = FIEMAP_FLAG_SYNC;
        map()->fm_extent_count = batch;
        if (ioctl(fd_, FS_IOC_FIEMAP, map()) != 0) return errno;
        count_ = map()->fm_mapped_extents;
        index_ = 0;
        if (count_ == 0) return 0;
        const fiemap_extent& lastOne = extents()[count_ - 1];
        last_ = (lastOne.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        const uint64_t after = lastOne.fe_logical + lastOne.fe_length;
        if (after <= asked_) last_ = true;  // no progress: never ask again
        asked_ = after;
        return 0;
    }

    int fd_;
    uint64_t end_;
    uint64_t asked_ = 0;
    std::vector<unsigned char> buffer_;
    uint32_t count_ = 0;
    uint32_t index_ = 0;
    bool last_ = false;
};

// Bytes kept in the file system's own records, or whose place it does not
// tell: such an extent has no address of its own that another file could
// share.
bool storedInline(const fiemap_extent& e) {
    return (e.fe_flags & (FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL)) != 0;
}
bool placeUnknown(const fiemap_extent& e) {
    return (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC)) != 0;
}

// The part of an extent within [0, end), as (start, stop) in the file.
void clip(const fiemap_extent& e, uint64_t end, uint64_t& start, uint64_t& stop) {
    start = e.fe_logical;
    stop = e.fe_logical + e.fe_length;
    if (stop > end) stop = end;
    if (start > stop) start = stop;
}

}  // namespace

namespace platform {

ShareResult shareBlocks(FileHandle original, FileHandle duplicate, int64_t length) {
    const int from = static_cast<int>(original);
    const int to = static_cast<int>(duplicate);
    int64_t offset = 0;
    int64_t step = largestStep;
    while (offset < length) {
        const int64_t wanted = length - offset < step ? length - offset : step;
        bool differs = false;
        const int64_t shared = shareStep(from, to, offset, wanted, differs);
        if (shared == -EINVAL && step > smallStep && wanted > smallStep) {
            step = smallStep;
            continue;
        }
        if (shared < 0) return refusal(static_cast<int>(-shared), offset);
        // The kernel shortens a range that passes the end of either file
        // to nothing: a length that no longer agrees is another content.
        if (differs || shared == 0) return ShareResult{ShareOutcome::Differs, offset, 0};
        offset += shared;
    }
    return ShareResult{ShareOutcome::Shared, offset, 0};
}

// Two requests that share nothing. A request of no bytes: the kernel looks
// at both files and whether their file system has the call at all, and
// ends there. XFS has the call even where it was made without reflink and
// refuses only once it is asked for bytes: so the original's first bytes
// are asked for against themselves, a range that overlaps itself, which the
// kernel refuses as invalid once the file system has said that it shares
// blocks, and before it touches one.
ShareResult askSharing(FileHandle original, FileHandle duplicate) {
    const int from = static_cast<int>(original);
    bool differs = false;
    const int64_t answer = shareStep(from, static_cast<int>(duplicate), 0, 0, differs);
    if (answer < 0) return refusal(static_cast<int>(-answer), 0);
    struct stat s {};
    if (fstat(from, &s) == 0 && s.st_size > 0) {
        const int64_t length = s.st_size < (int64_t{1} << 20) ? s.st_size : int64_t{1} << 20;
        const int64_t self = shareStep(from, from, 0, length, differs);
        if (self < 0 && cannotShareHere(static_cast<int>(-self))) return refusal(static_cast<int>(-self), 0);
    }
    return ShareResult{ShareOutcome::Shared, 0, 0};
}

// The two lists of extents are walked side by side in the order of the
// file. A byte is common where both files place it at one address: for two
// overlapping extents that holds for all of the overlap or none of it.
int32_t tryBlocksInCommon(FileHandle original, FileHandle duplicate, int64_t length, BlocksInCommon& blocks) {
    blocks = BlocksInCommon();
    if (length <= 0) return 0;
    const uint64_t end = static_cast<uint64_t>(length);
    ExtentCursor mine(static_cast<int>(duplicate), length);
    ExtentCursor theirs(static_cast<int>(original), length);
    fiemap_extent d {}, o {};
    bool dEnded = false, oEnded = false;
    if (int error = mine.next(d, dEnded)) return error;
    if (int error = theirs.next(o, oEnded)) return error;
    while (!dEnded) {
        uint64_t dStart, dStop;
        clip(d, end, dStart, dStop);
        if (storedInline(d)) {
            blocks.storedInline += static_cast<int64_t>(dStop - dStart);
        } else {
            blocks.mapped += static_cast<int64_t>(dStop - dStart);
            // The original's extents that end before this one are done.
            while (!oEnded && o.fe_logical + o.fe_length <= dStart) {
                if (int error = theirs.next(o, oEnded)) return error;
            }
            // Every extent of the original that overlaps this one; the last
            // may overlap the next one of the duplicate too, so it stays.
            while (!oEnded && o.fe_logical < dStop) {
                uint64_t oStart, oStop;
                clip(o, end, oStart, oStop);
                const uint64_t from = dStart > oStart ? dStart : oStart;
                const uint64_t to = dStop < oStop ? dStop : oStop;
                const bool sameAddress = o.fe_physical - o.fe_logical == d.fe_physical - d.fe_logical;
                if (from < to && sameAddress && !storedInline(o) && !placeUnknown(o) && !placeUnknown(d)) {
                    blocks.common += static_cast<int64_t>(to - from);
                }
                if (o.fe_logical + o.fe_length > dStop) break;
                if (int error = theirs.next(o, oEnded)) return error;
            }
        }
        if (int error = mine.next(d, dEnded)) return error;
    }
    return 0;
}

}  // namespace platform
