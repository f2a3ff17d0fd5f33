// REPORT.JSON's names: exact UTF-8 as it is, escapes where JSON needs them,
// the bytes of a name that is no UTF-8 in base64, and the Windows form
// turned back into its characters.
#include <gtest/gtest.h>

#include <string>

#include "output/report_json.h"
#include "text/long_forms.h"
#include "text/windows_names.h"

namespace {

TEST(ReportJson, Utf8Names) {
    struct Case { std::string name; const char* json; bool exact; } cases[] = {
        {"/a/b.txt", "\"/a/b.txt\"", true},
        {"quote\"back\\slash", "\"quote\\\"back\\\\slash\"", true},
        {std::string("ctl\x01\x1f\x7f\t\n", 8), "\"ctl\\u0001\\u001f\x7f\\u0009\\u000a\"", true},
        {"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", "\"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"", true},
        // Bytes that are no UTF-8 read as Windows-1252, as REPORT.TXT shows them.
        {"bad\xFF\xE4", "\"bad\xC3\xBF\xC3\xA4\"", false},
        {"cut\xE2\x82", "\"cut\xC3\xA2\xE2\x80\x9A\"", false},
        {"sur\xED\xA0\x80", "\"sur\xC3\xAD\xC2\xA0\xE2\x82\xAC\"", false},
        {"over\xC0\xAF", "\"over\xC3\x80\xC2\xAF\"", false},
        {"", "\"\"", true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(appendJsonName(out, c.name, false), c.exact) << c.name;
        EXPECT_EQ(out, c.json) << c.name;
    }
}

TEST(ReportJson, BytesBesideAnInexactName) {
    std::string out;
    appendNameField(out, "path", "/x/\xFF", false);
    EXPECT_EQ(out, "\"path\": \"/x/\xC3\xBF\", \"pathBytes\": \"L3gv/w==\"");
    out.clear();
    appendNameField(out, "path", "/x/y", false);
    EXPECT_EQ(out, "\"path\": \"/x/y\"");
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64("\xFF\xFE\xFD\xFC"), "//79/A==");
}

TEST(ReportJson, WindowsFormIsEveryCharacter) {
    std::string name = "C:\\Daten\\\xE4\x80";  // ä and € in Windows-1252
    appendWindowsCharacter(name, 0x0416);       // Ж
    appendWindowsCharacter(name, 0xD800);       // a lone surrogate, as NTFS allows
    std::string out;
    EXPECT_TRUE(appendJsonName(out, name, true));
    EXPECT_EQ(out, "\"C:\\\\Daten\\\\\xC3\xA4\xE2\x82\xAC\xD0\x96\\ud800\"");
    // A long form is written whole.
    resetLongForms();
    const std::string stretch(200, 'x');
    const std::string form = "C:\\" + longFormReference(stretch) + "\\f";
    out.clear();
    EXPECT_TRUE(appendJsonName(out, form, true));
    EXPECT_EQ(out, "\"C:\\\\" + stretch + "\\\\f\"");
    resetLongForms();
}

}  // namespace
