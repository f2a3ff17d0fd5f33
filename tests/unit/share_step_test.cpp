// CLONE_DUP.SH's step on one duplicate, on loop-mounted images: a copy is
// shared and its bytes measured, a second step submits nothing, a dry run
// shares nothing, a changed copy is kept whole, btrfs's inline small files
// have nothing to share, and ext4 is refused once and then passed over.
#include <gtest/gtest.h>

#include "act/share_step.h"
#include "tests/unit/image_fixture.h"

namespace {

using namespace images;

struct Opened {
    int original, duplicate;
    platform::OpenFileFacts facts;
    Opened(const std::string& a, const std::string& b)
        : original(open(a.c_str(), O_RDONLY)), duplicate(open(b.c_str(), O_RDONLY)) {
        EXPECT_EQ(platform::tryOpenFileFacts(duplicate, facts), 0);
    }
    ~Opened() {
        close(original);
        close(duplicate);
    }
    ShareStep share(SharingMemo& memo, bool dryRun = false) const {
        return shareWithOriginal(original, duplicate, facts, dryRun, memo);
    }
    int64_t common() const {
        platform::BlocksInCommon blocks;
        EXPECT_EQ(platform::tryBlocksInCommon(original, duplicate, facts.size, blocks), 0);
        return blocks.common;
    }
};

class ShareStepOnImages : public ::testing::TestWithParam<const char*> {};

TEST_P(ShareStepOnImages, ACopyIsSharedOnceAndMeasured) {
    Image image(GetParam());
    NEED(image);
    const int64_t length = 640 * KiB + 17;
    const std::vector<char> bytes = randomBytes(length, 11);
    const std::string a = image.mount + "/a", b = image.mount + "/b";
    writeFile(a, bytes, length);
    writeFile(b, bytes, length);
    Opened files(a, b);
    SharingMemo memo;
    const ShareStep dry = files.share(memo, true);
    EXPECT_EQ(dry.outcome, ShareStepOutcome::WouldShare);
    EXPECT_EQ(files.common(), 0);
    const ShareStep shared = files.share(memo);
    EXPECT_EQ(shared.outcome, ShareStepOutcome::Shared) << shared.error;
    EXPECT_EQ(shared.bytesShared, length);
    const ShareStep again = files.share(memo);
    EXPECT_EQ(again.outcome, ShareStepOutcome::AlreadyShared);
    EXPECT_EQ(again.bytesShared, 0);
    EXPECT_EQ(contentOf(b), bytes);
}

// The same length, one byte other: what the run found equal is no longer
// so, and the kernel keeps it.
TEST_P(ShareStepOnImages, ACopyChangedInPlaceIsKept) {
    Image image(GetParam());
    NEED(image);
    const int64_t length = 256 * KiB;
    std::vector<char> bytes = randomBytes(length, 12);
    const std::string a = image.mount + "/a", b = image.mount + "/b";
    writeFile(a, bytes, length);
    bytes[1000] ^= 0x20;
    writeFile(b, bytes, length);
    Opened files(a, b);
    SharingMemo memo;
    EXPECT_EQ(files.share(memo).outcome, ShareStepOutcome::Changed);
    EXPECT_EQ(files.common(), 0);
    EXPECT_EQ(contentOf(b), bytes);
}

INSTANTIATE_TEST_SUITE_P(Images, ShareStepOnImages, ::testing::Values("btrfs", "xfs"));

TEST(ShareStepBtrfs, ASmallFileHasNothingToShare) {
    Image image("btrfs");
    NEED(image);
    const std::vector<char> bytes = randomBytes(700, 13);
    writeFile(image.mount + "/a", bytes, 700);
    writeFile(image.mount + "/b", bytes, 700);
    Opened files(image.mount + "/a", image.mount + "/b");
    SharingMemo memo;
    EXPECT_EQ(files.share(memo).outcome, ShareStepOutcome::NothingToShare);
}

// ext4 refuses the first request; the file system is remembered, and its
// next duplicate is passed over as one that cannot be shared.
TEST(ShareStepExt4, TheFileSystemIsRefusedOnceAndRemembered) {
    Image image("ext4");
    NEED(image);
    const std::vector<char> bytes = randomBytes(64 * KiB, 14);
    for (const char* name : {"/a", "/b", "/c"}) writeFile(image.mount + name, bytes, 64 * KiB);
    SharingMemo memo;
    Opened first(image.mount + "/a", image.mount + "/b");
    EXPECT_FALSE(memo.refuses(first.facts.identity.volume));
    EXPECT_EQ(first.share(memo).outcome, ShareStepOutcome::NotShareable);
    EXPECT_TRUE(memo.refuses(first.facts.identity.volume));
    Opened second(image.mount + "/a", image.mount + "/c");
    EXPECT_EQ(second.share(memo).outcome, ShareStepOutcome::NotShareable);
    EXPECT_EQ(contentOf(image.mount + "/c"), bytes);
}

}  // namespace
