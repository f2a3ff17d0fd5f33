// The plan's form: the quoting of any name and its reading back, and the
// parser's verdict on good and bad lines, where one bad line refuses the
// whole plan.
#include <gtest/gtest.h>

#include <string>

#include "act/plan.h"

namespace {

const std::string launcher = "#!/bin/sh\nexec zwil --apply \"$@\" -- \"$0\"\nexit 1\n";

std::string planOf(const std::string& kind, const std::string& body) {
    return launcher + "zwil-plan 2 " + kind + "\n\n" + body;
}

TEST(PlanQuoting, EveryByteOfANameComesBackAndEachNameIsOneLine) {
    const std::string names[] = {"/t/plain", "/t/it's", "/t/''", "/t/a\nb", "/t/\x1b[2J\x1b[H", "/t/tab\there",
                                 "/t/\x7f\x01", "/t/back\\slash", "/t/\xff\xfe", "/t/ lead and trail ",
                                 "/t/-", "/t/\\'"};
    for (const std::string& name : names) {
        std::string line = "loesche ";
        appendPlanQuoted(line, name);
        line += ' ';
        appendPlanIdentity(line, PlanIdentity{true, 2049, 7});
        line += ' ';
        appendPlanQuoted(line, "/t");
        line += ' ';
        appendPlanIdentity(line, PlanIdentity{true, 2049, 5});
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        Plan plan;
        PlanError error;
        ASSERT_TRUE(parsePlan(planOf("DEL_DUP", "original '/t/o' 2049:6 '/t' 2049:5\n" + line + "\n"), plan, error))
            << line << ": " << error.reason;
        ASSERT_EQ(plan.lines.size(), 2u);
        EXPECT_EQ(plan.lines[1].path, name);
        EXPECT_EQ(plan.lines[1].directory, "/t");
        EXPECT_EQ(plan.lines[1].file, (PlanIdentity{true, 2049, 7}));
        EXPECT_EQ(plan.lines[1].directoryIdentity, (PlanIdentity{true, 2049, 5}));
    }
    std::string quoted;
    appendPlanQuoted(quoted, "it's\n");
    EXPECT_EQ(quoted, "'it'\\''s'\\012''");
}

TEST(PlanParser, GoodPlansGiveTheirLinesGroupsAndLineNumbers) {
    Plan plan;
    PlanError error;
    const std::string text = planOf("DEL_ALL",
                                    "# a comment a person wrote\n"
                                    "original '/t/a' 1:11 '/t' 1:10\n"
                                    "loesche  '/t/b'\t1:12 '/t' \t1:10  \r\n"
                                    "loesche_laengere '/t/c' 18446744073709551615:13 '/t' 1:10\n"
                                    "loesche_original '/t/a' 1:11 '/t' 1:10\n"
                                    "\n"
                                    "behalte '/t/e' - - -\n"
                                    "geschuetzt '/t/f' 0:0 '/t' -\n"
                                    "\n");
    ASSERT_TRUE(parsePlan(text, plan, error)) << error.reason;
    EXPECT_EQ(plan.kind, PlanKind::DeleteAll);
    ASSERT_EQ(plan.lines.size(), 6u);
    EXPECT_EQ(plan.lines[0].command, PlanCommand::Original);
    EXPECT_EQ(plan.lines[0].file, (PlanIdentity{true, 1, 11}));
    EXPECT_EQ(plan.lines[0].directoryIdentity, (PlanIdentity{true, 1, 10}));
    EXPECT_EQ(plan.lines[2].file, (PlanIdentity{true, UINT64_MAX, 13}));
    EXPECT_EQ(plan.lines[1].command, PlanCommand::Delete);
    EXPECT_EQ(plan.lines[1].lineNumber, 8u);
    EXPECT_EQ(plan.lines[1].name(), "b");
    EXPECT_EQ(plan.lines[2].command, PlanCommand::DeleteLonger);
    EXPECT_EQ(plan.lines[3].command, PlanCommand::DeleteOriginal);
    EXPECT_EQ(plan.lines[3].group, plan.lines[0].group);
    EXPECT_EQ(plan.lines[4].command, PlanCommand::Keep);
    EXPECT_NE(plan.lines[4].group, plan.lines[0].group);
    EXPECT_FALSE(plan.lines[4].file.known);
    EXPECT_TRUE(plan.lines[4].directory.empty());
    EXPECT_FALSE(plan.lines[4].directoryIdentity.known);
    // A protected file needs no original before it.
    EXPECT_EQ(plan.lines[5].command, PlanCommand::Protected);
    EXPECT_EQ(plan.lines[5].file, (PlanIdentity{true, 0, 0}));
    EXPECT_FALSE(plan.lines[5].directoryIdentity.known);
    // An empty plan (no group) is a plan; so is one with every line deleted.
    ASSERT_TRUE(parsePlan(planOf("LINK_DUP", ""), plan, error));
    EXPECT_EQ(plan.kind, PlanKind::LinkDuplicates);
    EXPECT_TRUE(plan.lines.empty());
}

// Each body line is the one bad line of a DEL_DUP plan after a good
// original; the error names its line (the original is line 6, it line 7).
TEST(PlanParser, ABadLineRefusesThePlanAndNamesTheLine) {
    const char* bad[] = {
        "loesch '/t/b' 1:12 '/t' 1:10",              // no such command
        "verlinke '/t/b' 1:12 '/t' 1:10",            // LINK_DUP's
        "teile '/t/b' 1:12 '/t' 1:10",               // CLONE_DUP's
        "loesche_original '/t/b' 1:12 '/t' 1:10",    // DEL_ALL's
        "loesche_laengere '/t/b' 1:12 '/t' 1:10",    // DEL_ALL's
        "loesche /t/b 1:12 '/t' 1:10",               // not quoted
        "loesche '/t/b 1:12 '/t' 1:10",              // quote not closed where it should be
        "loesche '/t/b' 1:12 '/t 1:10",              // not closed
        "loesche '/t/b' 12 '/t' 1:10",               // the first form: an inode alone
        "loesche '/t/b' 12 '/t'",                    // the first form's whole line
        "loesche '/t/b' x:12 '/t' 1:10",             // no device
        "loesche '/t/b' :12 '/t' 1:10",              // an empty device
        "loesche '/t/b' 1: '/t' 1:10",               // an empty inode
        "loesche '/t/b' 1:12:3 '/t' 1:10",           // a third number
        "loesche '/t/b' 1:-12 '/t' 1:10",            // a sign
        "loesche '/t/b' 1:99999999999999999999 '/t' 1:10",   // beyond 64 bits
        "loesche '/t/b' 18446744073709551616:1 '/t' 1:10",   // beyond 64 bits
        "loesche '/t/b' 1:12",                       // no directory
        "loesche '/t/b' 1:12 '/t'",                  // no identity of the directory
        "loesche '/t/b' 1:12 '/t' 10",               // the directory's inode alone
        "loesche '/t/b' 1:12 '/t' 1:x",              // not a number
        "loesche '/t/b' 1:12 '/t' 1:10:2",           // a third number
        "loesche '/t/b' 1:12 '/t' '/t'",             // a path in its place
        "loesche '/t/b' 1:12 1:10 '/t'",             // the two swapped
        "loesche '/t/b' 1:12 't' 1:10",              // a relative directory
        "loesche '/t/b' 1:12 '/t' 1:10 more",        // something after it
        "loesche '/t/b' 1:12 '/t' 1:10 -",           // a field too many
        "loesche 'b' 1:12 '/t' 1:10",                // no directory part in the path
        "loesche '/t/' 1:12 '/t' 1:10",              // no name
        "loesche '/t/..' 1:12 '/t' 1:10",            // no plain name
        "loesche - 1:12 '/t' 1:10",                  // no path
        "loesche '/t/\x1b' 1:12 '/t' 1:10",          // a raw control character
        "loesche '/t/'\\000'' 1:12 '/t' 1:10",       // a NUL
        "loesche '/t/'\\9'' 1:12 '/t' 1:10",         // no octal escape
        "loesche'/t/b' 1:12 '/t' 1:10",              // no blank
        "original '/t/c' 1:13 '/t' 1:10",            // a second original
    };
    for (const char* line : bad) {
        Plan plan;
        PlanError error;
        EXPECT_FALSE(
            parsePlan(planOf("DEL_DUP", std::string("original '/t/a' 1:11 '/t' 1:10\n") + line + "\n"), plan, error))
            << line;
        EXPECT_EQ(error.lineNumber, 7u) << line;
    }
}

TEST(PlanParser, ThePlansFrameIsChecked) {
    struct Case {
        std::string text;
        uint32_t line;
    } cases[] = {
        {"#!/bin/sh\nloesche '/t/b' 1:12 '/t' 1:10\n", 0},                  // no "exit 1"
        {launcher + "loesche '/t/b' 1:12 '/t' 1:10\n", 4},                   // no plan line first
        {launcher + "zwil-plan 1 DEL_DUP\n", 4},                            // the first form
        {launcher + "zwil-plan 3 DEL_DUP\n", 4},                            // a later one
        {launcher + "zwil-plan 2 DEL_SOME\n", 4},                           // no such kind
        {launcher + "zwil-plan 2 DEL_DUP more\n", 4},                       // more after it
        {launcher, 0},                                                       // nothing after the launcher
        {planOf("DEL_DUP", "loesche '/t/b' 1:12 '/t' 1:10\n"), 6},           // no original before it
        {planOf("DEL_DUP", "original '/t/a' 1:11 '/t' 1:10\n\nloesche '/t/b' 1:12 '/t' 1:10\n"), 8},  // another group's
    };
    for (const Case& c : cases) {
        Plan plan;
        PlanError error;
        EXPECT_FALSE(parsePlan(c.text, plan, error)) << c.text;
        EXPECT_EQ(error.lineNumber, c.line) << c.text;
    }
    // A plan of the first form says so: ZWIL has to be run again.
    Plan plan;
    PlanError error;
    EXPECT_FALSE(parsePlan(launcher + "zwil-plan 1 DEL_DUP\n\noriginal '/t/a' 11 '/t'\n", plan, error));
    EXPECT_STREQ(error.reason, "Plan in einer anderen Form, von einem anderen ZWIL: ZWIL neu laufen lassen");
}

}  // namespace
