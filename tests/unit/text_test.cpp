#include <gtest/gtest.h>
#include "text/codepage.h"
TEST(Placeholder, Builds) { buildAnsiToOemTable(); EXPECT_EQ(ansiToOemTable[0xE4 - 0x80], 0x84); }
