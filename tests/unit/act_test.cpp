// The act on real files: what a plan's line does to a name that is still
// the file catalogued, and what it does to everything else (gone, changed,
// a FIFO, a link, a directory swapped for a link, another owner's copy, an
// empty file); and a name swapped right after the comparison, which only the
// last look before the removal or the link catches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "act/act_steps.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

class Act : public ::testing::Test {
protected:
    void SetUp() override {
        top = fs::temp_directory_path() /
              ("zwil-act-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(top);
        fs::create_directories(top / "a");
        fs::create_directories(top / "b");
        write("a/orig", "same content");
        write("b/dup", "same content");
        setActHook(nullptr);
    }
    void TearDown() override {
        setActHook(nullptr);
        endGroup(state);
        fs::remove_all(top);
    }

    void write(const std::string& rel, const std::string& content) {
        std::ofstream(top / rel, std::ios::binary) << content;
    }
    std::string read(const std::string& rel) {
        std::ifstream in(top / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    platform::NameFacts facts(const std::string& rel) {
        const fs::path p = top / rel;
        platform::FileHandle directory = 0;
        platform::NameFacts d, f;
        EXPECT_EQ(platform::openDirectoryNoLinks(p.parent_path().string(), directory, d), platform::ActResult::Done);
        EXPECT_EQ(platform::lookAtName(directory, p.filename().c_str(), f), platform::ActResult::Done);
        platform::tryCloseFile(directory);
        return f;
    }
    platform::FileIdentity directoryIdentity(const fs::path& p) {
        platform::FileHandle directory = 0;
        platform::NameFacts d;
        EXPECT_EQ(platform::openDirectoryNoLinks(p.string(), directory, d), platform::ActResult::Done);
        platform::tryCloseFile(directory);
        return d.identity;
    }

    // A line for the name as it is now (its file and directory as the scan
    // would have catalogued them).
    PlanLine line(PlanCommand command, const std::string& rel) {
        PlanLine l;
        l.command = command;
        l.path = (top / rel).string();
        l.directory = fs::canonical((top / rel).parent_path()).string();
        const platform::FileIdentity file = facts(rel).identity;
        const platform::FileIdentity directory = directoryIdentity(l.directory);
        l.file = PlanIdentity{true, file.volume, file.index};
        l.directoryIdentity = PlanIdentity{true, directory.volume, directory.index};
        return l;
    }

    Outcome act(const PlanLine& l, PlanKind kind = PlanKind::DeleteDuplicates, bool dryRun = false) {
        return actOnLine(l, kind, dryRun, state);
    }

    fs::path top;
    GroupState state;
};

TEST_F(Act, AnEqualDuplicateIsDeletedAndTheDryRunChangesNothing) {
    const PlanLine original = line(PlanCommand::Original, "a/orig");
    const PlanLine duplicate = line(PlanCommand::Delete, "b/dup");
    EXPECT_EQ(act(original), Outcome::None);
    EXPECT_EQ(act(duplicate, PlanKind::DeleteDuplicates, true), Outcome::WouldDo);
    EXPECT_TRUE(fs::exists(top / "b/dup"));
    EXPECT_EQ(act(duplicate), Outcome::Done);
    EXPECT_FALSE(fs::exists(top / "b/dup"));
    EXPECT_EQ(read("a/orig"), "same content");
    EXPECT_EQ(act(duplicate), Outcome::Gone);
}

// Each case changes the tree after the plan was written; the duplicate
// must stay (a FIFO must not block, a link must not be followed).
TEST_F(Act, WhatIsNoLongerTheFileCataloguedIsKept) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& top);
        Outcome expected;
    } cases[] = {
        {"content changed", [](const fs::path& t) { std::ofstream(t / "b/dup") << "same contenT"; }, Outcome::Changed},
        {"another file at the name",
         [](const fs::path& t) {
             std::ofstream(t / "b/new") << "same content";
             fs::rename(t / "b/new", t / "b/dup");
         },
         Outcome::Changed},
        {"a link to the original",
         [](const fs::path& t) {
             fs::remove(t / "b/dup");
             fs::create_symlink(t / "a/orig", t / "b/dup");
         },
         Outcome::Changed},
        {"a FIFO",
         [](const fs::path& t) {
             fs::remove(t / "b/dup");
             ASSERT_EQ(std::system(("mkfifo '" + (t / "b/dup").string() + "'").c_str()), 0);
         },
         Outcome::Changed},
        {"the directory a link to another",
         [](const fs::path& t) {
             fs::rename(t / "b", t / "c");
             fs::create_symlink(t / "c", t / "b");
         },
         Outcome::Changed},
        // Another directory put in its place by a rename (no link on the
        // way), holding a name of the very file: it is not the directory the
        // scan listed, and nothing in it is removed.
        {"the directory exchanged for another with a name of the file",
         [](const fs::path& t) {
             fs::create_directories(t / "c");
             fs::create_hard_link(t / "b/dup", t / "c/dup");
             fs::rename(t / "b", t / "old");
             fs::rename(t / "c", t / "b");
         },
         Outcome::Changed},
        {"the name gone", [](const fs::path& t) { fs::remove(t / "b/dup"); }, Outcome::Gone},
        {"the directory gone", [](const fs::path& t) { fs::remove_all(t / "b"); }, Outcome::Gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const PlanLine original = line(PlanCommand::Original, "a/orig");
        const PlanLine duplicate = line(PlanCommand::Delete, "b/dup");
        c.change(top);
        act(original);
        EXPECT_EQ(act(duplicate), c.expected);
        EXPECT_EQ(read("a/orig"), "same content");
        if (c.expected == Outcome::Changed) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(top / "b/dup")));
        }
        if (fs::exists(top / "c")) {
            EXPECT_TRUE(fs::exists(top / "c/dup"));
        }
        if (fs::exists(top / "old")) {
            EXPECT_TRUE(fs::exists(top / "old/dup"));
            EXPECT_EQ(fs::hard_link_count(top / "b/dup"), 2u);
        }
    }
}

// The plan's identities must be those found: a file on another device or
// of another inode, a directory of another device or inode, or one the scan
// did not know ("-"), keeps the name, the original's line included.
TEST_F(Act, ANameWhoseIdentitiesAreNotTheCataloguedOnesIsKept) {
    struct Case {
        const char* what;
        void (*change)(PlanLine& line);
    } cases[] = {
        {"the file's device", [](PlanLine& l) { l.file.device += 1; }},
        {"the file's inode", [](PlanLine& l) { l.file.inode += 1; }},
        {"the directory's device", [](PlanLine& l) { l.directoryIdentity.device += 1; }},
        {"the directory's inode", [](PlanLine& l) { l.directoryIdentity.inode += 1; }},
        {"the file not known", [](PlanLine& l) { l.file = PlanIdentity{}; }},
        {"the directory not known", [](PlanLine& l) { l.directoryIdentity = PlanIdentity{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool changeOriginal : {false, true}) {
            endGroup(state);
            PlanLine original = line(PlanCommand::Original, "a/orig");
            PlanLine duplicate = line(PlanCommand::Delete, "b/dup");
            c.change(changeOriginal ? original : duplicate);
            act(original);
            EXPECT_EQ(act(duplicate), Outcome::Changed);
            EXPECT_TRUE(fs::exists(top / "b/dup"));
        }
    }
    endGroup(state);
    act(line(PlanCommand::Original, "a/orig"));
    EXPECT_EQ(act(line(PlanCommand::Delete, "b/dup")), Outcome::Done);
}

TEST_F(Act, EmptyFilesAndTheOriginalItselfAreNeverDeleted) {
    write("a/orig", "");
    write("b/dup", "");
    act(line(PlanCommand::Original, "a/orig"));
    EXPECT_EQ(act(line(PlanCommand::Delete, "b/dup")), Outcome::Empty);
    EXPECT_TRUE(fs::exists(top / "b/dup"));
    endGroup(state);
    write("a/orig", "x");
    fs::create_hard_link(top / "a/orig", top / "b/same");
    const PlanLine original = line(PlanCommand::Original, "a/orig");
    act(original);
    EXPECT_EQ(act(line(PlanCommand::Delete, "b/same")), Outcome::Changed);
    EXPECT_TRUE(fs::exists(top / "b/same"));
}

// DEL_ALL deletes an original's names only once a duplicate was equal.
TEST_F(Act, DelAllDeletesTheOriginalOnlyAfterAnEqualDuplicate) {
    const PlanLine original = line(PlanCommand::Original, "a/orig");
    const PlanLine originalEnd = line(PlanCommand::DeleteOriginal, "a/orig");
    write("b/dup", "other bytes!");
    act(original, PlanKind::DeleteAll);
    EXPECT_EQ(act(line(PlanCommand::Delete, "b/dup"), PlanKind::DeleteAll), Outcome::Changed);
    EXPECT_EQ(act(originalEnd, PlanKind::DeleteAll), Outcome::Changed);
    EXPECT_TRUE(fs::exists(top / "a/orig"));
    endGroup(state);
    write("b/dup", "same content");
    act(original, PlanKind::DeleteAll);
    EXPECT_EQ(act(line(PlanCommand::Delete, "b/dup"), PlanKind::DeleteAll), Outcome::Done);
    EXPECT_EQ(act(originalEnd, PlanKind::DeleteAll), Outcome::Done);
    EXPECT_FALSE(fs::exists(top / "a/orig"));
}

TEST_F(Act, AnEqualDuplicateIsLinkedAndNoTemporaryNameStays) {
    const PlanLine original = line(PlanCommand::Original, "a/orig");
    act(original, PlanKind::LinkDuplicates);
    EXPECT_EQ(act(line(PlanCommand::Link, "b/dup"), PlanKind::LinkDuplicates), Outcome::Done);
    EXPECT_EQ(facts("b/dup").identity, facts("a/orig").identity);
    EXPECT_EQ(std::distance(fs::directory_iterator(top / "b"), fs::directory_iterator()), 1);
}

TEST_F(Act, ALinkNeedsTheOriginalsModeAndADeleteItsOwner) {
    fs::permissions(top / "b/dup", fs::perms::owner_exec, fs::perm_options::add);
    act(line(PlanCommand::Original, "a/orig"), PlanKind::LinkDuplicates);
    EXPECT_EQ(act(line(PlanCommand::Link, "b/dup"), PlanKind::LinkDuplicates), Outcome::OtherOwner);
    EXPECT_FALSE(facts("b/dup").identity == facts("a/orig").identity);
    if (facts("a/orig").owner != 0) return;  // another owner needs root
    endGroup(state);
    ASSERT_EQ(std::system(("chown 65534 '" + (top / "b/dup").string() + "'").c_str()), 0);
    act(line(PlanCommand::Original, "a/orig"));
    EXPECT_EQ(act(line(PlanCommand::Delete, "b/dup")), Outcome::OtherOwner);
    EXPECT_TRUE(fs::exists(top / "b/dup"));
}

// A temporary name another user planted (a link to a directory of root's,
// a link to a file, a FIFO) is never followed nor replaced: the new name
// is refused and nothing appears behind it.
TEST_F(Act, ANewNameNeverFollowsNorReplacesWhatStandsThere) {
    fs::create_directories(top / "secret");
    fs::create_directory_symlink(top / "secret", top / "b/.zwil-dir");
    fs::create_symlink(top / "secret/file", top / "b/.zwil-file");
    ASSERT_EQ(std::system(("mkfifo '" + (top / "b/.zwil-fifo").string() + "'").c_str()), 0);
    platform::FileHandle directory = 0, original = 0;
    platform::NameFacts d, o;
    ASSERT_EQ(platform::openDirectoryNoLinks((top / "b").string(), directory, d), platform::ActResult::Done);
    ASSERT_EQ(platform::openDirectoryNoLinks((top / "a").string(), original, d), platform::ActResult::Done);
    platform::FileHandle file = 0;
    ASSERT_EQ(platform::openName(original, "orig", file, o), platform::ActResult::Done);
    for (const char* name : {".zwil-dir", ".zwil-file", ".zwil-fifo", "dup"})
        EXPECT_EQ(platform::linkOpenFile(file, directory, name), platform::ActResult::Exists) << name;
    EXPECT_EQ(platform::linkOpenFile(file, directory, ".zwil-new"), platform::ActResult::Done);
    EXPECT_TRUE(facts("b/.zwil-new").identity == o.identity);
    EXPECT_TRUE(fs::is_empty(top / "secret"));
    EXPECT_TRUE(fs::is_symlink(top / "b/.zwil-file"));
    EXPECT_EQ(read("b/dup"), "same content");
    EXPECT_FALSE(facts("b/dup").identity == o.identity);
    for (platform::FileHandle h : {directory, original, file}) platform::tryCloseFile(h);
}

// The duplicate's name is swapped for another file of the same content:
// right after the comparison (the last look must see it is no longer the
// file compared, and neither delete nor replace it), and, for a link, right
// after the last look (the exchange of the names must find it and undo
// itself). Either way the other file stays at the name.
fs::path swapTop;
ActStage swapAt = ActStage::AfterComparison;
void swapName(const PlanLine&, ActStage stage) {
    if (stage != swapAt) return;
    std::ofstream(swapTop / "b/swapped") << "same content";
    fs::rename(swapTop / "b/swapped", swapTop / "b/dup");
}

TEST_F(Act, ANameSwappedAfterTheComparisonOrTheLastLookIsKept) {
    struct Case {
        PlanKind kind;
        ActStage stage;
    } cases[] = {{PlanKind::DeleteDuplicates, ActStage::AfterComparison},
                 {PlanKind::LinkDuplicates, ActStage::AfterComparison},
                 {PlanKind::LinkDuplicates, ActStage::AfterLastLook}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 10 + static_cast<int>(c.stage));
        TearDown();
        SetUp();
        swapTop = top;
        swapAt = c.stage;
        const PlanLine duplicate =
            line(c.kind == PlanKind::LinkDuplicates ? PlanCommand::Link : PlanCommand::Delete, "b/dup");
        act(line(PlanCommand::Original, "a/orig"), c.kind);
        const platform::FileIdentity before = facts("b/dup").identity;
        setActHook(swapName);
        EXPECT_EQ(act(duplicate, c.kind), Outcome::Changed);
        if (!fs::exists(top / "b/dup")) {
            ADD_FAILURE() << "the swapped name was removed";
            continue;
        }
        EXPECT_FALSE(facts("b/dup").identity == before);
        EXPECT_FALSE(facts("b/dup").identity == facts("a/orig").identity);
        EXPECT_EQ(read("b/dup"), "same content");
        EXPECT_EQ(std::distance(fs::directory_iterator(top / "b"), fs::directory_iterator()), 1);
    }
}

// The original removed by someone else while its duplicate is compared:
// the duplicate may now be the content's last copy and stays, deleted by
// neither plan, nor replaced by a name of a file that has none.
void removeOriginal(const PlanLine&, ActStage stage) {
    if (stage == ActStage::AfterComparison) fs::remove(swapTop / "a/orig");
}

TEST_F(Act, ADuplicateWhoseOriginalWasRemovedMeanwhileStays) {
    struct Case {
        PlanKind kind;
        PlanCommand command;
        Outcome outcome;
    } cases[] = {{PlanKind::DeleteDuplicates, PlanCommand::Delete, Outcome::Changed},
                 {PlanKind::DeleteAll, PlanCommand::Delete, Outcome::Changed},
                 {PlanKind::DeleteAll, PlanCommand::DeleteLonger, Outcome::Changed},
                 {PlanKind::LinkDuplicates, PlanCommand::Link, Outcome::NotLinkable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        TearDown();
        SetUp();
        swapTop = top;
        const PlanLine duplicate = line(c.command, "b/dup");
        act(line(PlanCommand::Original, "a/orig"), c.kind);
        setActHook(removeOriginal);
        EXPECT_EQ(act(duplicate, c.kind), c.outcome);
        EXPECT_EQ(read("b/dup"), "same content");
        EXPECT_EQ(std::distance(fs::directory_iterator(top / "b"), fs::directory_iterator()), 1);
    }
}

}  // namespace

// CLONE_DUP on a file system that shares no blocks (the temporary
// directory's, where the images of tests/images.py are not needed): the
// first duplicate is refused and told, every later one there, in this
// group or the next, and a further name of the one refused are kept without
// a request; an empty file stays as the delete leaves it.
TEST_F(Act, AFileSystemThatSharesNoBlocksIsToldOnceForTheWholeAct) {
    write("b/dup2", "same content");
    write("a/empty", "");
    write("b/empty", "");
    fs::create_hard_link(top / "b/dup", top / "b/dup-again");
    EXPECT_EQ(act(line(PlanCommand::Original, "a/orig"), PlanKind::CloneDuplicates), Outcome::None);
    const Outcome first = act(line(PlanCommand::Share, "b/dup"), PlanKind::CloneDuplicates);
    if (first == Outcome::Done) GTEST_SKIP() << "the temporary directory's file system shares blocks";
    EXPECT_EQ(first, Outcome::NotShareable);
    EXPECT_EQ(act(line(PlanCommand::Share, "b/dup-again"), PlanKind::CloneDuplicates), Outcome::NotShareableToo);
    EXPECT_EQ(act(line(PlanCommand::Share, "b/dup2"), PlanKind::CloneDuplicates), Outcome::NotShareableToo);
    PlanLine nextOriginal = line(PlanCommand::Original, "a/orig");
    nextOriginal.group = 1;
    PlanLine nextDuplicate = line(PlanCommand::Share, "b/dup2");
    nextDuplicate.group = 1;
    EXPECT_EQ(act(nextOriginal, PlanKind::CloneDuplicates), Outcome::None);
    EXPECT_EQ(act(nextDuplicate, PlanKind::CloneDuplicates), Outcome::NotShareableToo);
    PlanLine emptyOriginal = line(PlanCommand::Original, "a/empty");
    emptyOriginal.group = 2;
    PlanLine emptyDuplicate = line(PlanCommand::Share, "b/empty");
    emptyDuplicate.group = 2;
    EXPECT_EQ(act(emptyOriginal, PlanKind::CloneDuplicates), Outcome::None);
    EXPECT_EQ(act(emptyDuplicate, PlanKind::CloneDuplicates), Outcome::Empty);
    EXPECT_EQ(read("b/dup"), "same content");
    EXPECT_EQ(read("b/dup2"), "same content");
    EXPECT_EQ(state.bytesShared, 0);
}
