// The number of /l:<x> and the recognition of options and directories.
#include <gtest/gtest.h>

#include "app/options.h"

namespace {

// A result of 0 stands for "no valid number". "$" reads hexadecimal, "%" binary and "&" octal:
// $7530 is 7*4096 + 5*256 + 3*16 = 30000. Blanks and one "+" may come first, but nothing may
// follow the digits. 4294967296 would be 0 by wrapping too; the row of twenty nines would wrap to
// an odd number, so it is the one that proves the range check.
TEST(OptionNumber, Table) {
    struct Case { const char* rest; uint32_t value; } cases[] = {
        {"2048", 2048},   {"$7530", 30000}, {"%111", 7},      {"&17", 15},
        {"+20", 20},      {" \t 12", 12},   {"+$ff", 255},    {"$FF", 255},
        {"", 0},          {"abc", 0},       {"-5", 0},        {"12 ", 0},
        {"+", 0},         {"$", 0},         {"%2", 0},        {"&8", 0},
        {"4294967295", 4294967295u},        {"4294967296", 0}, {"99999999999999999999", 0},
        {"65537", 65537}, {"++1", 0},       {"1+", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(readOptionNumber(c.rest), c.value) << '"' << c.rest << '"';
}

TEST(Options, Recognition) {
    EXPECT_TRUE(isMixedLengthsOption("/l"));
    EXPECT_TRUE(isMixedLengthsOption("/L"));
    // The two forms exclude each other: with the colon it is the prefix option, even when no
    // number follows.
    EXPECT_FALSE(isMixedLengthsOption("/l:"));
    EXPECT_TRUE(isPrefixOption("/L:1"));
    EXPECT_TRUE(isPrefixOption("/l:"));
    EXPECT_FALSE(isPrefixOption("/lxyz"));
    // Windows rules: everything beginning with /l is no directory.
    EXPECT_FALSE(isDirectoryArgument("/lxyz", false));
    // Without its colon "/X" is no option, so it stays a directory under either rule.
    EXPECT_TRUE(isDirectoryArgument("/X", false));
    EXPECT_TRUE(isDirectoryArgument("c:\\dir", false));
    // Where paths begin with "/": /lib and /lost+found are directories.
    EXPECT_TRUE(isDirectoryArgument("/lib", true));
    EXPECT_TRUE(isDirectoryArgument("/lost+found", true));
    // With true only the bare option and the form with a colon are taken away from the
    // directories.
    EXPECT_FALSE(isDirectoryArgument("/l", true));
    EXPECT_FALSE(isDirectoryArgument("/L:12", true));
}

// /o: in any letter case on both builds; --keep= exactly, and only where
// flags begin with "-". Neither is a directory argument or an unknown flag.
TEST(Options, ProtectedDirectories) {
    // The two flags are the expected answers for true and false as second argument. The directory
    // is the text after the prefix as typed: "~" is not expanded, and an empty rest is still
    // recognised.
    struct Case { const char* argument; bool linux; bool windows; const char* directory; } cases[] = {
        {"/o:/home/a", true, true, "/home/a"}, {"/O:x", true, true, "x"},
        {"/o:", true, true, ""},                {"--keep=~/Archiv", true, false, "~/Archiv"},
        {"--keep=", true, false, ""},           {"--KEEP=x", false, false, ""},
        {"--keep", false, false, ""},           {"-keep=x", false, false, ""},
        {"/o", false, false, ""},               {"/obst", false, false, ""},
        {"o:x", false, false, ""},
    };
    for (const Case& c : cases) {
        // A start value that no row expects shows that the call really stores the directory; with
        // an empty start value "/o:" would pass without any store.
        std::string directory = "unchanged";
        EXPECT_EQ(isProtectOption(c.argument, true, directory), c.linux) << c.argument;
        if (c.linux) {
            EXPECT_EQ(directory, c.directory) << c.argument;
            EXPECT_FALSE(isDirectoryArgument(c.argument, true)) << c.argument;
        }
        EXPECT_EQ(isProtectOption(c.argument, false, directory), c.windows) << c.argument;
        if (c.windows) {
            EXPECT_FALSE(isDirectoryArgument(c.argument, false)) << c.argument;
        }
    }
    // None means only that the argument is no flag, since isProtectOption takes it; without the
    // "=" it is an unknown flag.
    EXPECT_EQ(commandLineFlag("--keep=x", true), CommandLineFlag::None);
    EXPECT_EQ(commandLineFlag("--keep", true), CommandLineFlag::Unknown);
    EXPECT_TRUE(isDirectoryArgument("/obst", true));
}

// With true, whatever begins with "-" and is not known exactly is Unknown, so a mistyped flag is
// not passed on as a directory; "./-x" still names one. With false only the exact "/?" counts, and
// arguments with "-" are left alone.
TEST(Flags, Table) {
    using F = CommandLineFlag;
    struct Case { const char* argument; F posix; F windows; } cases[] = {
        {"-h", F::Help, F::None},          {"--help", F::Help, F::None},
        {"--version", F::Version, F::None}, {"-x", F::Unknown, F::None},
        {"--", F::Unknown, F::None},       {"-", F::Unknown, F::None},
        {"-help", F::Unknown, F::None},    {"--HELP", F::Unknown, F::None},
        {"/?", F::None, F::Help},          {"/?x", F::None, F::None},
        {"./-x", F::None, F::None},        {"", F::None, F::None},
        {"/l", F::None, F::None},          {"dir-h", F::None, F::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandLineFlag(c.argument, true), c.posix) << '"' << c.argument << '"';
        EXPECT_EQ(commandLineFlag(c.argument, false), c.windows) << '"' << c.argument << '"';
    }
}

}  // namespace

namespace {

TEST(SizeValue, Table) {
    // No valid size is negative, so -1 can mark the rows that must be refused.
    constexpr int64_t no = -1;
    // K, M and G multiply by 1024, 1024^2 and 1024^3 in either letter case. The limit holds after
    // multiplying: 8589934591G is 2^63 - 2^30 and fits, while 8589934592G is exactly 2^63, one
    // more than INT64_MAX.
    struct Case { const char* rest; int64_t size; } cases[] = {
        {"0", 0},          {"1", 1},          {"1048576", 1048576}, {"1k", 1024},   {"1K", 1024},
        {"1M", 1048576},   {"1m", 1048576},   {"3G", 3221225472},   {"2g", 2147483648},
        {"007", 7},        {"9223372036854775807", INT64_MAX},    {"8589934591G", 9223372035781033984},
        {"", no},          {"k", no},         {"M", no},            {"-1", no},     {"+1", no},
        {" 1", no},        {"1 ", no},        {"1.5M", no},         {"1MB", no},    {"1T", no},
        {"$400", no},      {"1kk", no},       {"9223372036854775808", no},          {"8589934592G", no},
        {"99999999999999999999", no},         {"0x10", no},
    };
    for (const Case& c : cases) {
        int64_t size = 12345;
        const bool read = readSizeValue(c.rest, size);
        EXPECT_EQ(read, c.size != no) << '"' << c.rest << '"';
        // The size is compared only after success; what a refused text leaves in it is not laid
        // down here.
        if (read) {
            EXPECT_EQ(size, c.size) << '"' << c.rest << '"';
        }
    }
}

TEST(Options, MinimumSizeAndLeftOutNames) {
    // The colon alone decides, so these are options under both path rules, even with nothing after
    // it.
    for (bool strict : {true, false}) {
        for (const char* option : {"/m:1M", "/M:1M", "/m:", "/x:.git", "/X:*.tmp", "/x:"})
            EXPECT_FALSE(isDirectoryArgument(option, strict)) << option << ' ' << strict;
    }
    EXPECT_TRUE(isMinimumSizeOption("/M:5"));
    EXPECT_TRUE(isLeftOutNameOption("/x:a"));
    EXPECT_FALSE(isMinimumSizeOption("/m"));
    EXPECT_FALSE(isLeftOutNameOption("/xa"));
    // Where paths begin with "/": /mnt and /x are directories.
    EXPECT_TRUE(isDirectoryArgument("/mnt", true));
    EXPECT_TRUE(isDirectoryArgument("/x", true));
    // A bare "/m" is a directory even under the Windows rules, unlike "/l", which is an option
    // without a colon too.
    EXPECT_TRUE(isDirectoryArgument("/m", false));
}

}  // namespace
