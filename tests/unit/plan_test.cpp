// The plan's form: the quoting of any name and its reading back, and the
// parser's verdict on good and bad lines, where one bad line refuses the
// whole plan.
#include <gtest/gtest.h>

#include <string>

#include "act/plan.h"

namespace {

const std::string launcher = "#!/bin/sh\nexec zwil --apply \"$@\" -- \"$0\"\nexit 1\n";

std::string planOf(const std::string& kind, const std::string& body) {
    return launcher + "zwil-plan 1 " + kind + "\n\n" + body;
}

TEST(PlanQuoting, EveryByteOfANameComesBackAndEachNameIsOneLine) {
    const std::string names[] = {"/t/plain", "/t/it's", "/t/''", "/t/a\nb", "/t/\x1b[2J\x1b[H", "/t/tab\there",
                                 "/t/\x7f\x01", "/t/back\\slash", "/t/\xff\xfe", "/t/ lead and trail ",
                                 "/t/-", "/t/\\'"};
    for (const std::string& name : names) {
        std::string line = "loesche ";
        appendPlanQuoted(line, name);
        line += " 7 ";
        appendPlanQuoted(line, "/t");
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        Plan plan;
        PlanError error;
        ASSERT_TRUE(parsePlan(planOf("DEL_DUP", "original '/t/o' 6 '/t'\n" + line + "\n"), plan, error))
            << line << ": " << error.reason;
        ASSERT_EQ(plan.lines.size(), 2u);
        EXPECT_EQ(plan.lines[1].path, name);
        EXPECT_EQ(plan.lines[1].directory, "/t");
        EXPECT_EQ(plan.lines[1].inode, 7u);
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
                                    "original '/t/a' 11 '/t'\n"
                                    "loesche  '/t/b'\t12 '/t'  \r\n"
                                    "loesche_laengere '/t/c' 13 '/t'\n"
                                    "loesche_original '/t/a' 11 '/t'\n"
                                    "\n"
                                    "behalte '/t/e' - -\n"
                                    "\n");
    ASSERT_TRUE(parsePlan(text, plan, error)) << error.reason;
    EXPECT_EQ(plan.kind, PlanKind::DeleteAll);
    ASSERT_EQ(plan.lines.size(), 5u);
    EXPECT_EQ(plan.lines[0].command, PlanCommand::Original);
    EXPECT_EQ(plan.lines[1].command, PlanCommand::Delete);
    EXPECT_EQ(plan.lines[1].lineNumber, 8u);
    EXPECT_EQ(plan.lines[1].name(), "b");
    EXPECT_EQ(plan.lines[2].command, PlanCommand::DeleteLonger);
    EXPECT_EQ(plan.lines[3].command, PlanCommand::DeleteOriginal);
    EXPECT_EQ(plan.lines[3].group, plan.lines[0].group);
    EXPECT_EQ(plan.lines[4].command, PlanCommand::Keep);
    EXPECT_NE(plan.lines[4].group, plan.lines[0].group);
    EXPECT_FALSE(plan.lines[4].inodeKnown);
    EXPECT_TRUE(plan.lines[4].directory.empty());
    // An empty plan (no group) is a plan; so is one with every line deleted.
    ASSERT_TRUE(parsePlan(planOf("LINK_DUP", ""), plan, error));
    EXPECT_EQ(plan.kind, PlanKind::LinkDuplicates);
    EXPECT_TRUE(plan.lines.empty());
}

// Each body line is the one bad line of a DEL_DUP plan after a good
// original; the error names its line (the original is line 6, it line 7).
TEST(PlanParser, ABadLineRefusesThePlanAndNamesTheLine) {
    const char* bad[] = {
        "loesch '/t/b' 12 '/t'",              // no such command
        "verlinke '/t/b' 12 '/t'",            // LINK_DUP's
        "loesche_original '/t/b' 12 '/t'",    // DEL_ALL's
        "loesche_laengere '/t/b' 12 '/t'",    // DEL_ALL's
        "loesche /t/b 12 '/t'",               // not quoted
        "loesche '/t/b 12 '/t'",              // quote not closed where it should be
        "loesche '/t/b' 12 '/t",              // not closed
        "loesche '/t/b' x12 '/t'",            // no inode
        "loesche '/t/b' 99999999999999999999 '/t'",  // beyond 64 bits
        "loesche '/t/b' 12",                  // no directory
        "loesche '/t/b' 12 't'",              // a relative directory
        "loesche '/t/b' 12 '/t' more",        // something after it
        "loesche 'b' 12 '/t'",                // no directory part in the path
        "loesche '/t/' 12 '/t'",              // no name
        "loesche '/t/..' 12 '/t'",            // no plain name
        "loesche - 12 '/t'",                  // no path
        "loesche '/t/\x1b' 12 '/t'",          // a raw control character
        "loesche '/t/'\\000'' 12 '/t'",       // a NUL
        "loesche '/t/'\\9'' 12 '/t'",         // no octal escape
        "loesche'/t/b' 12 '/t'",              // no blank
        "original '/t/c' 13 '/t'",            // a second original
    };
    for (const char* line : bad) {
        Plan plan;
        PlanError error;
        EXPECT_FALSE(parsePlan(planOf("DEL_DUP", std::string("original '/t/a' 11 '/t'\n") + line + "\n"), plan, error))
            << line;
        EXPECT_EQ(error.lineNumber, 7u) << line;
    }
}

TEST(PlanParser, ThePlansFrameIsChecked) {
    struct Case {
        std::string text;
        uint32_t line;
    } cases[] = {
        {"#!/bin/sh\nloesche '/t/b' 12 '/t'\n", 0},                        // no "exit 1"
        {launcher + "loesche '/t/b' 12 '/t'\n", 4},                         // no plan line first
        {launcher + "zwil-plan 2 DEL_DUP\n", 4},                            // another version
        {launcher + "zwil-plan 1 DEL_SOME\n", 4},                           // no such kind
        {launcher, 0},                                                       // nothing after the launcher
        {planOf("DEL_DUP", "loesche '/t/b' 12 '/t'\n"), 6},                 // no original before it
        {planOf("DEL_DUP", "original '/t/a' 11 '/t'\n\nloesche '/t/b' 12 '/t'\n"), 8},  // another group's
    };
    for (const Case& c : cases) {
        Plan plan;
        PlanError error;
        EXPECT_FALSE(parsePlan(c.text, plan, error)) << c.text;
        EXPECT_EQ(error.lineNumber, c.line) << c.text;
    }
}

}  // namespace
