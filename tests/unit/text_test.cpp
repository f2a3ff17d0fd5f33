// Code pages, upper-casing, separators and number formatting.
#include <gtest/gtest.h>

#include <string>

#include "text/codepage.h"
#include "text/long_forms.h"
#include "text/strings.h"
#include "text/windows_names.h"

namespace {

class CodePages : public ::testing::Test {
protected:
    void SetUp() override { buildAnsiToOemTable(); }
};

Text bytes(std::initializer_list<int> values) {
    Text t;
    for (int v : values) t.append(static_cast<char>(v));
    return t;
}

TEST_F(CodePages, EveryWindowsCodeWithACounterpartRoundTrips) {
    std::vector<int> codes{0x83};
    for (int a = 0xA1; a <= 0xFF; ++a) codes.push_back(a);
    for (int a : codes) {
        uint8_t oem = toOem(bytes({a})).byteAt(0);
        ASSERT_GE(oem, 0x80) << std::hex << a;
        EXPECT_EQ(oemToAnsiTable[oem - 0x80], a) << std::hex << a;
    }
}

TEST_F(CodePages, CodesWithoutCounterpartBecomeUnderscore) {
    std::vector<int> codes{0x80, 0x81, 0x82};
    for (int a = 0x84; a <= 0xA0; ++a) codes.push_back(a);
    for (int a : codes) EXPECT_EQ(toOem(bytes({a})).byteAt(0), '_') << std::hex << a;
}

TEST_F(CodePages, KnownLettersAndPlainBytes) {
    struct Case { int ansi, oem; } cases[] = {
        {0xE4, 0x84}, {0xFC, 0x81}, {0xDF, 0xE1}, {0x83, 0x9F}, {0xC4, 0x8E}, {0x41, 0x41}, {0x7F, 0x7F},
    };
    for (const Case& c : cases) EXPECT_EQ(toOem(bytes({c.ansi})).byteAt(0), c.oem) << std::hex << c.ansi;
    EXPECT_EQ(toOem("C:\\Daten\\a.txt"), Text("C:\\Daten\\a.txt"));
}

TEST_F(CodePages, Utf8PathsAreReadByCharacter) {
    struct Case { const char* utf8; Text oem; } cases[] = {
        {"B\xC3\x9CRO", bytes({'B', 0x9A, 'R', 'O'})},                 // Ü
        {"stra\xC3\x9F" "e", bytes({'s', 't', 'r', 'a', 0xE1, 'e'})},  // ß
        {"\xE2\x82\xAC", Text("_")},                                    // euro: CP850 lacks it
        {"\xC6\x92", bytes({0x9F})},                                    // ƒ
        {"\xE6\x97\xA5", Text("_")},                                    // a CJK character
        {"a\xFC" "b", bytes({'a', 0x81, 'b'})},   // invalid UTF-8: a Windows-1252 ü
        {"\xC3", bytes({0xC7})},                   // cut sequence: Windows-1252 Ã
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToOem(c.utf8), c.oem) << c.utf8;
}

// A path beyond 255 bytes is converted whole: 150 "ä" are 300 bytes and
// 150 characters, and no sequence is cut.
TEST_F(CodePages, LongPathsAreConvertedWhole) {
    std::string umlauts;
    for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4";
    struct Case { bool utf8; std::string path, oem; } cases[] = {
        {true, "/" + umlauts, "/" + std::string(150, '\x84')},
        {true, std::string(300, 'x') + "\n\xC3", std::string(300, 'x') + "_\xC7"},
        {false, std::string(300, '\xE4') + "\t", std::string(300, '\x84') + "_"},
    };
    for (const Case& c : cases) {
        setPathsAreUtf8(c.utf8);
        EXPECT_EQ(displayLongPath(c.path), c.oem) << c.path.size();
    }
    setPathsAreUtf8(false);
}

TEST_F(CodePages, MissingCharactersAreTold) {
    EXPECT_TRUE(hasCharacterWithoutOem("a\xE2\x82\xAC", true));
    EXPECT_FALSE(hasCharacterWithoutOem("a_b\xC3\xA4", true));
    EXPECT_TRUE(hasCharacterWithoutOem("a\xE4", true));  // Latin-1 ä: reads as UTF-8 "ä" elsewhere
    EXPECT_TRUE(hasCharacterWithoutOem(bytes({'a', 0x80}), false));
    EXPECT_FALSE(hasCharacterWithoutOem(bytes({'a', 0xE4, '_'}), false));
}

// The Windows form: what Windows-1252 has is its one byte, as the ANSI
// functions gave it; every other character (and the codes of the two marks)
// is marked, and each comes back as the very code point, lone surrogates too.
TEST(WindowsNames, EveryCharacterComesBackAndAnsiKeepsItsByte) {
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        std::string form;
        appendWindowsCharacter(form, cp);
        WindowsCharacter c = readWindowsCharacter(form, 0);
        ASSERT_EQ(c.codePoint, cp) << std::hex << cp;
        ASSERT_EQ(c.length, form.size()) << std::hex << cp;
        ASSERT_EQ(c.marked, form.size() > 1) << std::hex << cp;
        for (std::size_t i = 1; i < form.size(); ++i) {  // never "\", ":" or "."
            uint8_t b = static_cast<uint8_t>(form[i]);
            ASSERT_TRUE(b >= 0x80 || b < 0x20) << std::hex << cp;
        }
    }
    for (int a = 0x03; a <= 0xFF; ++a) {
        std::string form;
        appendWindowsCharacter(form, codePointOfAnsi(static_cast<uint8_t>(a)));
        EXPECT_EQ(form, std::string(1, static_cast<char>(a))) << std::hex << a;
    }
    struct Case { uint32_t cp; int ansi; } known[] = {
        {0x20AC, 0x80}, {0x0192, 0x83}, {0x0178, 0x9F}, {0x81, 0x81}, {0xFC, 0xFC}, {0x41, 0x41},
    };
    for (const Case& k : known) EXPECT_EQ(codePointOfAnsi(static_cast<uint8_t>(k.ansi)), k.cp);
    std::string control;
    appendWindowsCharacter(control, 0x09);  // a tab in an option stays a tab
    appendWindowsCharacter(control, 0x01);
    appendWindowsCharacter(control, 0x02);  // the mark of a long form, in an option
    EXPECT_EQ(control, "\x09\x01\x01\x01\x02");
}

TEST(WindowsNames, BrokenAndCutMarks) {
    struct Case { std::string form; uint32_t cp; bool marked; std::size_t length; } cases[] = {
        {"\x01\xE6\x97\xA5x", 0x65E5, true, 4},  // 日
        {"\x01\xE6\x97", 0xFFFD, true, 3},        // cut off at the end: one character
        {"\x01\xE6x", 0x01, false, 1},             // broken inside: the mark alone
        {"\x01", 0x01, false, 1},
        {"\x01\xC0\x80", 0x01, false, 1},         // an overlong form is no character
        {"\xE6", 0xE6, false, 1},                   // æ, a Windows-1252 byte
    };
    for (const Case& c : cases) {
        WindowsCharacter w = readWindowsCharacter(c.form, 0);
        EXPECT_EQ(w.codePoint, c.cp) << c.form;
        EXPECT_EQ(w.marked, c.marked) << c.form;
        EXPECT_EQ(w.length, c.length) << c.form;
    }
}

// A directory's final path as the protection compares it and the comparison
// opens its files: the drive letter form, a share without the "\\?\UNC"
// part, no separator at the end but on a drive's root.
TEST(WindowsNames, TheFinalPathOfADirectoryInTheDriveLetterForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\\\?\\C:\\Daten\\Archiv", "C:\\Daten\\Archiv"},
        {"\\\\?\\C:\\Daten\\Archiv\\", "C:\\Daten\\Archiv"},
        {"\\\\?\\Z:\\", "Z:\\"},
        {"\\\\?\\c:\\x", "c:\\x"},
        {"\\\\?\\UNC\\server\\share\\dir", "\\\\server\\share\\dir"},
        {"\\\\?\\UNC\\server\\share\\", "\\\\server\\share"},
        {"\\\\?\\Volume{1234}\\dir", "\\\\?\\Volume{1234}\\dir"},  // no drive letter
        {"\\\\?\\C:\\\x01\xE6\x97\xA5", "C:\\\x01\xE6\x97\xA5"},  // a marked character stays
        {"C:\\Daten", "C:\\Daten"},
        {"", ""},
    };
    for (const auto& [final, expected] : cases) EXPECT_EQ(dosFormOfFinalPath(final), expected) << final;
}

// The Windows form on the console and in the batch files: plain bytes as
// toOem has them, each marked character one "_", which also makes the path
// one that CP850 cannot name; the messages keep the plain bytes as stored.
TEST_F(CodePages, WindowsFormPathsAreShownByCharacter) {
    setPathsAreUtf8(false);
    const std::string nihon = "\x01\xE6\x97\xA5\x01\xE6\x9C\xAC";  // 日本
    const std::string emoji = "\x01\xF0\x9F\x98\x80";                // 😀
    struct Case { std::string form; Text oem; bool lacking; Text message; } cases[] = {
        {"C:\\B\xDCRO", bytes({'C', ':', '\\', 'B', 0x9A, 'R', 'O'}), false, "C:\\B\xDCRO"},
        {"C:\\" + nihon + ".txt", "C:\\__.txt", true, "C:\\__.txt"},
        {"C:\\emoji" + emoji + ".txt", "C:\\emoji_.txt", true, "C:\\emoji_.txt"},
        {"C:\\e\x01\xCC\x81", "C:\\e_", true, "C:\\e_"},  // a combining accent
        {"C:\\\x80", "C:\\_", true, "C:\\\x80"},             // €: Windows-1252 has it
        {"C:\\a_b", "C:\\a_b", false, "C:\\a_b"},
        {"C:\\one\x01\x01", "C:\\one_", true, "C:\\one_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathToOem(Text(c.form)), c.oem) << c.form;
        EXPECT_EQ(pathHasCharacterWithoutOem(Text(c.form)), c.lacking) << c.form;
        EXPECT_EQ(maskControlCharacters(Text(c.form)), c.message) << c.form;
    }
    setPathsAreUtf8(true);
}

TEST_F(CodePages, TerminalRenderingOfCp850) {
    EXPECT_EQ(oemToUnicode(0x81), 0xFCu);
    EXPECT_EQ(oemToUnicode(0xE1), 0xDFu);
    EXPECT_EQ(oemToUnicode(0xC4), 0x2500u);
    EXPECT_EQ(oemToUnicode(0x9F), 0x192u);
    std::string out;
    appendUtf8(out, 0xFC);
    appendUtf8(out, 0x2500);
    EXPECT_EQ(out, "\xC3\xBC\xE2\x94\x80");
}

TEST(UpperGerman, Table) {
    struct Case { Text in, out; } cases[] = {
        {"/l:2048", "/L:2048"},
        {bytes({0x81, 0x84, 0x94}), bytes({0x9A, 0x8E, 0x99})},
        {bytes({0xE4, 0xF6, 0xFC}), bytes({0xC4, 0xD6, 0xDC})},
        {bytes({0xDF, 0xE1, '1', '{'}), bytes({0xDF, 0xE1, '1', '{'})},
        {"az`{", "AZ`{"},
    };
    for (const Case& c : cases) EXPECT_EQ(upperGerman(c.in), c.out) << c.in.str();
}

TEST(AddTrailingSeparator, Table) {
    EXPECT_EQ(addTrailingSeparator("C:", '\\'), Text("C:\\"));
    EXPECT_EQ(addTrailingSeparator("C:\\", '\\'), Text("C:\\"));
    EXPECT_EQ(addTrailingSeparator("", '\\'), Text(""));
    EXPECT_EQ(addTrailingSeparator("/tmp", '/'), Text("/tmp/"));
    Text full(std::string(255, 'x'));
    EXPECT_EQ(addTrailingSeparator(full, '/').size(), 255u);  // no room: the caller tests for it
}

TEST(FormatNumber, Table) {
    struct Case { int32_t value; uint8_t width; bool zero; const char* out; } cases[] = {
        {7, 2, true, "07"},          {1980, 4, true, "1980"},
        {12345, 10, false, "     12345"}, {30000, 0, false, "30000"},
        {0, 0, false, "0"},          {123456, 2, false, "123456"},
        {-5, 3, false, " -5"},       {-2147483647 - 1, 0, false, "-2147483648"},
        {-2147483647 - 1, 10, false, "-2147483648"}, {2147483647, 10, false, "2147483647"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value, c.width, c.zero).str(), c.out);
}

TEST(TextType, AppendKeepsTheFirst255Bytes) {
    Text t(std::string(250, 'a'));
    EXPECT_FALSE(t.append("bcdefgh"));
    EXPECT_EQ(t.size(), 255u);
    EXPECT_EQ(t.view().substr(250), "bcdef");
}

// Long forms: a path of another script keeps to the 255 characters of the
// Windows functions, not to the 255 bytes of its record.
class LongForms : public ::testing::Test {
protected:
    void SetUp() override {
        buildAnsiToOemTable();
        setPathsAreUtf8(false);
        resetLongForms();
    }
    void TearDown() override { resetLongForms(); }
    // count times the character U+65E5, four bytes each in the Windows form.
    static std::string sun(std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += "\x01\xE6\x97\xA5";
        return out;
    }
};

TEST_F(LongForms, APathOfAnotherScriptIsCataloguedUpToItsCharacters) {
    Text path("C:\\");
    ASSERT_TRUE(appendToPath(path, Text(sun(40)), true));  // 163 bytes: as it is
    EXPECT_EQ(std::string(path.view()), "C:\\" + sun(40));
    ASSERT_TRUE(path.append('\\'));
    const std::string whole = std::string(path.view()) + sun(40) + ".txt";
    ASSERT_TRUE(appendToPath(path, Text(sun(40) + ".txt"), false));
    EXPECT_EQ(path.size(), longFormReferenceLength);
    EXPECT_EQ(expandedLongForms(path.view()), whole);
    EXPECT_EQ(pathLength(path), 3u + 40 + 1 + 40 + 4);
    EXPECT_EQ(std::string(displayPath(path).view()),
              "C:\\" + std::string(40, '_') + "\\" + std::string(40, '_') + ".txt");
    EXPECT_TRUE(pathHasCharacterWithoutOem(path));
    // The same path again is the same reference: sorted and compared as one.
    Text again("C:\\");
    ASSERT_TRUE(appendToPath(again, Text(sun(40)), true) && again.append('\\'));
    ASSERT_TRUE(appendToPath(again, Text(sun(40) + ".txt"), false));
    EXPECT_EQ(std::string(again.view()), std::string(path.view()));
}

TEST_F(LongForms, TheLimitIsTheCharactersAndADirectoryKeepsRoomForItsSeparator) {
    struct Case { std::size_t suns; bool directory; bool fits; } cases[] = {
        {252, false, true}, {253, false, false}, {251, true, true}, {252, true, false},
    };
    for (const Case& c : cases) {
        Text path("C:\\");  // three characters
        const bool fitted = appendToPath(path, Text(sun(1)), false) &&
                            appendToPath(path, nameInCatalogueForm(sun(c.suns - 1)), c.directory);
        EXPECT_EQ(fitted, c.fits) << c.suns;
        if (fitted) {
            EXPECT_EQ(pathLength(path), 3 + c.suns) << c.suns;
        }
        if (fitted && c.directory) {
            EXPECT_TRUE(path.append('\\'));
        }
    }
    // A name of 255 characters is a name, not a cut one.
    const Text name = nameInCatalogueForm(sun(255));
    EXPECT_EQ(expandedLongForms(name.view()), sun(255));
}

TEST_F(LongForms, APathThatFitsAndEveryUtf8PathKeepTheirBytes) {
    Text plain("C:\\");
    ASSERT_TRUE(appendToPath(plain, Text(std::string(252, 'a')), false));
    EXPECT_EQ(std::string(plain.view()), "C:\\" + std::string(252, 'a'));
    EXPECT_FALSE(appendToPath(plain, Text("b"), false));  // 256 characters
    setPathsAreUtf8(true);
    Text linux("/");
    ASSERT_TRUE(appendToPath(linux, Text(std::string(200, 'x')), true));
    std::string utf8;
    for (int i = 0; i < 20; ++i) utf8 += "\xe6\x97\xa5";
    EXPECT_FALSE(appendToPath(linux, Text(utf8), false));  // 261 bytes: too long, as ever
    EXPECT_EQ(linux.size(), 201u);
}

}  // namespace
