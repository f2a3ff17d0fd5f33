// The MS-DOS forms of the catalogue: the packed time with its fallback for
// the times the form cannot hold, and the attribute bits.
#include <gtest/gtest.h>

#include "catalog/dos_forms.h"

namespace {

platform::LocalTime at(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                       int32_t second) {
    return platform::LocalTime{year, month, day, hour, minute, second, true};
}

TEST(DosTime, PacksTheYearsItCanHoldAndOneFallbackForTheOthers) {
    struct Case { platform::LocalTime time; uint32_t packed; } cases[] = {
        {at(2004, 1, 3, 9, 0, 7), 0x30234803},        // odd seconds: the even second before
        {at(1980, 1, 1, 0, 0, 0), 0x00210000},
        {at(2107, 12, 31, 23, 59, 58), 0xFF9FBF7D},  // the last moment of the form
        {at(2044, 6, 1, 12, 0, 0), 0x80C16000},      // the high bit set: negative as int32_t
        {at(1998, 12, 31, 23, 59, 60), 0x259FBF7E},  // a leap second
        {at(1979, 12, 31, 23, 59, 59), 0x00210000},
        {at(2108, 1, 1, 0, 0, 0), 0x00210000},
        {at(1601, 1, 1, 0, 0, 0), 0x00210000},
        {platform::LocalTime{}, 0x00210000},          // the system could not convert it
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(packDosTime(c.time)), c.packed) << c.time.year;
}

TEST(DosTime, UnpacksWhatItPacked) {
    for (platform::LocalTime t : {at(2004, 1, 3, 9, 0, 6), at(2107, 12, 31, 23, 59, 58),
                                  at(2044, 2, 29, 0, 1, 2), at(1980, 1, 1, 0, 0, 0)}) {
        DosTime back = unpackDosTime(packDosTime(t));
        EXPECT_EQ(back.year, t.year);
        EXPECT_EQ(back.month, t.month);
        EXPECT_EQ(back.day, t.day);
        EXPECT_EQ(back.hour, t.hour);
        EXPECT_EQ(back.minute, t.minute);
        EXPECT_EQ(back.second, t.second);
    }
}

TEST(DosAttributes, OneBitEach) {
    struct Case { platform::FileAttributes attributes; uint8_t bits; } cases[] = {
        {{false, false, false, false}, 0x00},
        {{true, false, false, false}, 0x01},
        {{false, true, false, false}, 0x02},
        {{false, false, true, false}, 0x04},
        {{false, false, false, true}, 0x20},
        {{true, true, true, true}, 0x27},
    };
    for (const Case& c : cases) EXPECT_EQ(packDosAttributes(c.attributes), c.bits);
}

}  // namespace
