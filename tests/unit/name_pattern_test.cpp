// The patterns of /x:: "*" and "?" by characters, exact on Linux, without
// regard to letter case in the Windows form.
#include <gtest/gtest.h>

#include <string>

#include "catalog/name_pattern.h"
#include "text/windows_names.h"

namespace {

// The last argument false selects the exact form, so ".GIT" does not match ".git". A pattern must
// cover the whole name: in "axxbyyc" the stars of "a*b*c" take "xx" and "yy", while "axxbyy" has
// no "c" left for the end. The row of many "a" has no "b" at all, so a matcher that retries every
// split of its stars would take very long to say no. Brackets have no special meaning.
TEST(NamePattern, Utf8Table) {
    struct Case { const char* pattern; const char* name; bool match; } cases[] = {
        {".git", ".git", true},          {".git", ".GIT", false},         {".git", ".gitignore", false},
        {".git*", ".gitignore", true},   {"*", "", true},                 {"*", "abc", true},
        {"", "", true},                  {"", "a", false},                {"?", "", false},
        {"?", "a", true},                {"?", "ab", false},              {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},      {"*.tmp", "x.tmp", true},        {"*.tmp", "x.tmp.gz", false},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"???", "äöü", true},            {"?", "\xC3\xA4", true},          // one character, two bytes
        {"??", "\xC3\xA4", false},       {"?", "\xFF", true},             // a lone byte is one
        {"?", "\xC3", true},             {"\xC3\xA4", "\xC3\xA4", true},   {"Ä", "ä", false},
        {"**x", "x", true},              {"*?", "", false},               {"[ab]", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameMatches(c.pattern, c.name, false), c.match) << c.pattern << " / " << c.name;
}

TEST(NamePattern, WindowsFormIgnoresCase) {
    // Windows-1252 has no Cyrillic letters, so these two take the form for characters outside it.
    // The table expects "?" to take such a character whole and the letter case rule not to reach
    // it.
    std::string cyrillicA;
    appendWindowsCharacter(cyrillicA, 0x0430);
    std::string cyrillicCapitalA;
    appendWindowsCharacter(cyrillicCapitalA, 0x0410);
    struct Case { std::string pattern; std::string name; bool match; } cases[] = {
        {"node_modules", "NODE_MODULES", true}, {"*.TMP", "x.tmp", true},  {"\xC4", "\xE4", true},  // Ä ä
        {"\x8A", "\x9A", true},                 {"\xDF", "\xDF", true},    {"?", cyrillicA, true},
        {"x?y", "x" + cyrillicA + "y", true},   {"??", cyrillicA, false},  {cyrillicA, cyrillicA, true},
        {cyrillicA, cyrillicCapitalA, false},   {".git", ".gitx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameMatches(c.pattern, c.name, true), c.match) << c.pattern << " / " << c.name;
}

TEST(NamePattern, AnyOfSeveral) {
    const NamePatterns patterns({".git", "node_modules", "*.o"}, false);
    EXPECT_TRUE(patterns.matchAny(".git"));
    EXPECT_TRUE(patterns.matchAny("main.o"));
    EXPECT_FALSE(patterns.matchAny("main.c"));
    // Without patterns nothing matches, so an empty list leaves every name alone.
    EXPECT_TRUE(NamePatterns().empty());
    EXPECT_FALSE(NamePatterns().matchAny("x"));
}

}  // namespace
