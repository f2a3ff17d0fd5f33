// Shared blocks on real file systems: loop-mounted btrfs and XFS images
// (tests/images.py makes them, inside a mount namespace of this test's
// own, so that they go with the process however it ends). A duplicate is
// given its original's blocks only where the kernel found the same bytes,
// keeps its inode, times and content, and the extents tell what is shared.
// Where an image cannot be had (no root, no tool, a kernel without the file
// system) the test is skipped with the reason.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/unit/image_fixture.h"

namespace {

using namespace images;

struct Pair {
    int original = -1, duplicate = -1;
    Pair(const std::string& a, const std::string& b)
        : original(open(a.c_str(), O_RDONLY)), duplicate(open(b.c_str(), O_RDONLY)) {}
    ~Pair() {
        close(original);
        close(duplicate);
    }
    platform::ShareResult share(int64_t length) const { return platform::shareBlocks(original, duplicate, length); }
    platform::ShareOutcome ask() const { return platform::askSharing(original, duplicate).outcome; }
    platform::BlocksInCommon blocks(int64_t length) const {
        platform::BlocksInCommon b;
        EXPECT_EQ(platform::tryBlocksInCommon(original, duplicate, length, b), 0);
        return b;
    }
};

int64_t roundUp(int64_t n, int64_t block) { return (n + block - 1) / block * block; }

class SharedBlocks : public ::testing::TestWithParam<const char*> {};

// A copy that is no file of the original's blocks gets them: the
// duplicate's bytes are freed, and nothing else about it changes.
TEST_P(SharedBlocks, ACopyGetsTheOriginalsBlocksAndFreesItsOwn) {
    Image image(GetParam());
    NEED(image);
    const int64_t length = 3 * MiB + 1234;  // the last block only partly used
    const std::vector<char> bytes = randomBytes(length, 1);
    const std::string a = image.mount + "/a", b = image.mount + "/b";
    writeFile(a, bytes, length);
    writeFile(b, bytes, length);
    const Look before = lookAt(b);
    const Look originalBefore = lookAt(a);
    Pair pair(a, b);
    const platform::BlocksInCommon apart = pair.blocks(length);
    EXPECT_EQ(apart.mapped, length);
    EXPECT_EQ(apart.common, 0);
    const int64_t freeBefore = image.freeBytes();
    EXPECT_EQ(pair.ask(), platform::ShareOutcome::Shared);
    EXPECT_EQ(pair.blocks(length).common, 0);

    const platform::ShareResult result = pair.share(length);
    EXPECT_EQ(result.outcome, platform::ShareOutcome::Shared) << result.errorCode;
    EXPECT_EQ(result.bytesShared, length);
    const platform::BlocksInCommon shared = pair.blocks(length);
    EXPECT_EQ(shared.mapped, length);
    EXPECT_EQ(shared.common, length);
    EXPECT_EQ(shared.storedInline, 0);
    EXPECT_EQ(image.freeBytes() - freeBefore, roundUp(length, 4 * KiB));
    expectSame(before, lookAt(b));
    expectSame(originalBefore, lookAt(a));
    EXPECT_EQ(contentOf(b), bytes);
    EXPECT_EQ(contentOf(a), bytes);
}

// Where one byte differs the kernel refuses, and both files keep their
// bytes; what it found equal before that byte may already be shared.
TEST_P(SharedBlocks, OtherBytesAreRefusedAndKept) {
    Image image(GetParam());
    NEED(image);
    const int64_t length = 2 * MiB;
    std::vector<char> bytes = randomBytes(length, 2);
    const std::string a = image.mount + "/a", b = image.mount + "/b";
    writeFile(a, bytes, length);
    bytes[length - 10] ^= 1;
    writeFile(b, bytes, length);
    const Look before = lookAt(b);
    Pair pair(a, b);
    const platform::ShareResult result = pair.share(length);
    EXPECT_EQ(result.outcome, platform::ShareOutcome::Differs);
    EXPECT_LT(result.bytesShared, length);
    EXPECT_LT(pair.blocks(length).common, length);
    EXPECT_EQ(contentOf(b), bytes);
    expectSame(before, lookAt(b));
}

// The kernel takes at most 1 GiB a request: a longer file is shared in
// steps, and a difference in a later step is told as such, with the steps
// before it shared. Sparse files, so that the image holds them.
TEST_P(SharedBlocks, ALongFileIsSharedInSteps) {
    Image image(GetParam());
    NEED(image);
    const int64_t length = GiB + 64 * KiB + 100;
    const std::vector<int64_t> places = {0, 512 * MiB, GiB};
    std::vector<char> bytes = randomBytes(64 * KiB, 3);
    const std::string a = image.mount + "/a", b = image.mount + "/b", c = image.mount + "/c";
    writeFile(a, bytes, length, places);
    writeFile(b, bytes, length, places);
    {
        Pair pair(a, b);
        const platform::ShareResult result = pair.share(length);
        EXPECT_EQ(result.outcome, platform::ShareOutcome::Shared) << result.errorCode;
        EXPECT_EQ(result.bytesShared, length);
        const platform::BlocksInCommon shared = pair.blocks(length);
        EXPECT_EQ(shared.mapped, 3 * 64 * KiB);
        EXPECT_EQ(shared.common, shared.mapped);
    }
    writeFile(c, bytes, length, {0, 512 * MiB});
    bytes[5] ^= 1;
    {
        const int fd = open(c.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), GiB), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    Pair pair(a, c);
    const platform::ShareResult result = pair.share(length);
    EXPECT_EQ(result.outcome, platform::ShareOutcome::Differs);
    EXPECT_EQ(result.bytesShared, GiB);
    const platform::BlocksInCommon blocks = pair.blocks(length);
    EXPECT_EQ(blocks.common, 2 * 64 * KiB);
    EXPECT_EQ(blocks.mapped, 3 * 64 * KiB);
}

// A block written to a shared duplicate is copied: the rest stays shared,
// and the extents tell exactly that much.
TEST_P(SharedBlocks, TheExtentsTellWhatIsShared) {
    Image image(GetParam());
    NEED(image);
    const int64_t length = 1 * MiB;
    const std::vector<char> bytes = randomBytes(length, 4);
    const std::string a = image.mount + "/a", b = image.mount + "/b";
    writeFile(a, bytes, length);
    writeFile(b, bytes, length);
    Pair pair(a, b);
    ASSERT_EQ(pair.share(length).outcome, platform::ShareOutcome::Shared);
    const int fd = open(b.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, bytes.data() + 8 * KiB, 4 * KiB, 256 * KiB), 4 * KiB);
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
    const platform::BlocksInCommon blocks = pair.blocks(length);
    EXPECT_EQ(blocks.mapped, length);
    EXPECT_EQ(blocks.common, length - 4 * KiB);
    // Asked again, the kernel finds the block written to be another.
    EXPECT_EQ(pair.share(length).outcome, platform::ShareOutcome::Differs);
}

INSTANTIATE_TEST_SUITE_P(Images, SharedBlocks, ::testing::Values("btrfs", "xfs"));

// btrfs keeps a small file inside its own records: there is nothing to
// share, and the extents say so rather than "already shared".
TEST(SharedBlocksBtrfs, ASmallFileIsStoredInline) {
    Image image("btrfs");
    NEED(image);
    const std::vector<char> bytes = randomBytes(1500, 5);
    const std::string a = image.mount + "/a", b = image.mount + "/b";
    writeFile(a, bytes, 1500);
    writeFile(b, bytes, 1500);
    Pair pair(a, b);
    const platform::BlocksInCommon blocks = pair.blocks(1500);
    EXPECT_EQ(blocks.storedInline, 1500);
    EXPECT_EQ(blocks.mapped, 0);
    EXPECT_EQ(blocks.common, 0);
}

// ext4 shares no blocks: the request is refused as such, nothing changes.
TEST(SharedBlocksExt4, NoBlocksAreSharedOnExt4) {
    Image image("ext4");
    NEED(image);
    const int64_t length = 256 * KiB;
    const std::vector<char> bytes = randomBytes(length, 6);
    const std::string a = image.mount + "/a", b = image.mount + "/b";
    writeFile(a, bytes, length);
    writeFile(b, bytes, length);
    const Look before = lookAt(b);
    Pair pair(a, b);
    EXPECT_EQ(pair.ask(), platform::ShareOutcome::NotShareable);
    const platform::ShareResult result = pair.share(length);
    EXPECT_EQ(result.outcome, platform::ShareOutcome::NotShareable) << result.errorCode;
    EXPECT_EQ(result.bytesShared, 0);
    const platform::BlocksInCommon blocks = pair.blocks(length);
    EXPECT_EQ(blocks.mapped, length);
    EXPECT_EQ(blocks.common, 0);
    expectSame(before, lookAt(b));
}

// XFS made without reflink has the call, and refuses the first request for
// bytes; asking tells it already, and shares nothing.
TEST(SharedBlocksXfsWithoutReflink, AskingTellsWhatTheRequestWould) {
    Image image("xfs-plain");
    NEED(image);
    const int64_t length = 128 * KiB;
    const std::vector<char> bytes = randomBytes(length, 8);
    writeFile(image.mount + "/a", bytes, length);
    writeFile(image.mount + "/b", bytes, length);
    Pair pair(image.mount + "/a", image.mount + "/b");
    EXPECT_EQ(pair.ask(), platform::ShareOutcome::NotShareable);
    EXPECT_EQ(pair.share(length).outcome, platform::ShareOutcome::NotShareable);
    EXPECT_EQ(contentOf(image.mount + "/a"), bytes);
}

// Two file systems cannot share a block, even of two that could.
TEST(SharedBlocksApart, FilesOnTwoFileSystemsAreTold) {
    Image first("btrfs"), second("xfs");
    NEED(first);
    NEED(second);
    const int64_t length = 256 * KiB;
    const std::vector<char> bytes = randomBytes(length, 7);
    writeFile(first.mount + "/a", bytes, length);
    writeFile(second.mount + "/b", bytes, length);
    Pair pair(first.mount + "/a", second.mount + "/b");
    EXPECT_EQ(pair.ask(), platform::ShareOutcome::OtherFileSystem);
    EXPECT_EQ(pair.share(length).outcome, platform::ShareOutcome::OtherFileSystem);
    EXPECT_EQ(pair.blocks(length).common, 0);
}

}  // namespace
