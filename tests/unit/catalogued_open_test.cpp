// The comparison's open on the real platform: only the very file the scan
// catalogued is opened, reached without a symbolic link anywhere on its
// way; a link, another file at the name or a missing name is told apart,
// also where the kernel refuses openat2 and the path is walked name by name.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

class CataloguedOpen : public ::testing::Test {
protected:
    void SetUp() override {
        top = fs::temp_directory_path() / ("zwil-open-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(top);
        fs::create_directories(top / "dir");
        std::ofstream(top / "dir" / "file") << "content";
        std::ofstream(top / "other") << "content";
    }
    void TearDown() override { fs::remove_all(top); }

    // The identity of what the name shows now, as the scan takes it.
    platform::FileIdentity identityOf(const fs::path& path) {
        platform::FileHandle file = 0;
        // The name is opened the way the scan opens it: by its directory.
        platform::Directory* directory = platform::openDirectory(Text(path.parent_path().string() + "/"));
        EXPECT_NE(directory, nullptr);
        platform::DirectoryEntry entry;
        entry.name = Text(path.filename().string());
        platform::FileInfo info;
        int32_t error = 0;
        EXPECT_EQ(platform::openEntryForReading(directory, entry, Text(path.string()), file, info, error),
                  platform::OpenResult::Opened);
        platform::tryCloseFile(file);
        platform::closeDirectory(directory);
        return info.identity;
    }

    int32_t open(const fs::path& path, const platform::FileIdentity& identity) {
        platform::FileHandle file = 0;
        platform::OpenFileFacts facts;
        const int32_t result = platform::tryOpenCatalogued(path.string(), identity, file, facts);
        if (result == 0) {
            EXPECT_EQ(facts.size, 7);
            EXPECT_EQ(facts.identity, identity);
            platform::tryCloseFile(file);
        }
        return result;
    }

    fs::path top;
};

TEST_F(CataloguedOpen, TheFileCataloguedOpens) {
    EXPECT_EQ(open(top / "dir" / "file", identityOf(top / "dir" / "file")), 0);
}

TEST_F(CataloguedOpen, AnotherFileAtTheNameIsNotOpened) {
    const platform::FileIdentity catalogued = identityOf(top / "dir" / "file");
    fs::rename(top / "other", top / "dir" / "file");
    EXPECT_EQ(open(top / "dir" / "file", catalogued), platform::notTheCataloguedFile);
}

// The file itself stands behind each link: only the link makes it another.
TEST_F(CataloguedOpen, NoLinkIsFollowedOnTheWay) {
    const platform::FileIdentity catalogued = identityOf(top / "dir" / "file");
    fs::create_symlink(top / "dir" / "file", top / "link");
    EXPECT_EQ(open(top / "link", catalogued), platform::notTheCataloguedFile);
    fs::create_directory_symlink(top / "dir", top / "linked");
    EXPECT_EQ(open(top / "linked" / "file", catalogued), platform::notTheCataloguedFile);
    fs::rename(top / "dir", top / "moved");
    fs::create_directory_symlink(top / "moved", top / "dir");
    EXPECT_EQ(open(top / "dir" / "file", catalogued), platform::notTheCataloguedFile);
    EXPECT_EQ(open(top / "moved" / "file", catalogued), 0);
}

TEST_F(CataloguedOpen, AMissingNameIsAFailedOpen) {
    const platform::FileIdentity catalogued = identityOf(top / "dir" / "file");
    fs::remove(top / "dir" / "file");
    const int32_t result = open(top / "dir" / "file", catalogued);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, platform::notTheCataloguedFile);
    EXPECT_FALSE(platform::tooManyFilesOpen(result));
}

// The last look before a group is written opens nothing: the file
// catalogued shows its size now; another file, a link at the name, a
// directory or a missing name does not pass.
TEST_F(CataloguedOpen, TheLastLookKnowsTheFileCataloguedAndItsSize) {
    const platform::FileIdentity catalogued = identityOf(top / "dir" / "file");
    int64_t size = -1;
    EXPECT_EQ(platform::tryLookAtCatalogued((top / "dir" / "file").string(), catalogued, size), 0);
    EXPECT_EQ(size, 7);
    fs::resize_file(top / "dir" / "file", 9);
    EXPECT_EQ(platform::tryLookAtCatalogued((top / "dir" / "file").string(), catalogued, size), 0);
    EXPECT_EQ(size, 9);
    fs::create_symlink(top / "dir" / "file", top / "link");
    EXPECT_EQ(platform::tryLookAtCatalogued((top / "link").string(), catalogued, size), platform::notTheCataloguedFile);
    EXPECT_EQ(platform::tryLookAtCatalogued((top / "dir").string(), catalogued, size), platform::notTheCataloguedFile);
    fs::rename(top / "other", top / "dir" / "file");
    EXPECT_EQ(platform::tryLookAtCatalogued((top / "dir" / "file").string(), catalogued, size),
              platform::notTheCataloguedFile);
    fs::remove(top / "dir" / "file");
    const int32_t missing = platform::tryLookAtCatalogued((top / "dir" / "file").string(), catalogued, size);
    EXPECT_NE(missing, 0);
    EXPECT_NE(missing, platform::notTheCataloguedFile);
}

// From here on openat2 fails with ENOSYS in this process, as on a kernel
// before 5.6 or under a container's filter of system calls.
bool refuseOpenat2() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(ENOSYS) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The cases above in a process of their own whose openat2 is refused: the
// walk by directory descriptors gives the same answers. Its exit code says
// which case failed (0: none).
TEST_F(CataloguedOpen, WithoutOpenat2ThePathIsWalkedByItsDirectories) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const platform::FileIdentity catalogued = identityOf(top / "dir" / "file");
    fs::create_symlink(top / "dir" / "file", top / "link");
    fs::create_directory_symlink(top / "dir", top / "linked");
    fs::create_directories(top / "dir" / "sub");
    auto walk = [&] {
        if (!refuseOpenat2()) std::exit(10);
        if (open(top / "dir" / "file", catalogued) != 0) std::exit(11);
        if (open(top / "dir" / "sub" / ".." / "file", catalogued) != platform::notTheCataloguedFile &&
            open(top / "dir" / "sub" / ".." / "file", catalogued) != 0)
            std::exit(12);
        if (open(top / "link", catalogued) != platform::notTheCataloguedFile) std::exit(13);
        if (open(top / "linked" / "file", catalogued) != platform::notTheCataloguedFile) std::exit(14);
        if (open(top / "dir" / "other", catalogued) == 0) std::exit(15);
        const int32_t tooLong = open(top / std::string(300, 'x') / "file", catalogued);
        if (tooLong == 0 || tooLong == platform::notTheCataloguedFile) std::exit(16);
        if (open(top / "dir" / "" / "file", catalogued) != 0) std::exit(17);
        int64_t size = -1;
        if (platform::tryLookAtCatalogued((top / "dir" / "file").string(), catalogued, size) != 0 || size != 7)
            std::exit(18);
        std::exit(0);
    };
    EXPECT_EXIT(walk(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
