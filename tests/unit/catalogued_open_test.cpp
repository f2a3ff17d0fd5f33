// The comparison's open on the real platform: only the very file the scan
// catalogued is opened, reached without a symbolic link anywhere on its
// way; a link, another file at the name or a missing name is told apart.
#include <gtest/gtest.h>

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

}  // namespace
