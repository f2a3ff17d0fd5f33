// The number of readers: what ZWIL_THREADS sets, and the default.
#include <gtest/gtest.h>

#include "reader/reader_pool.h"

namespace {

struct CountCase {
    const char* setting;
    uint32_t processors;
    uint32_t readers;
};

TEST(ReaderCount, SettingAndDefault) {
    const CountCase cases[] = {
        {"1", 15, 1},        // the plain engine
        {"8", 2, 8},         // the setting, whatever the machine
        {"64", 4, 64},
        {"65", 4, 64},       // more than the pool holds
        {"99999999999999999999", 4, 64},
        {nullptr, 15, 11},   // unset: three for every four processors
        {"", 16, 12},
        {"0", 8, 6},         // not a count: the default
        {"-3", 8, 6},
        {"+3", 8, 6},
        {" 3", 8, 6},
        {"3x", 8, 6},
        {"acht", 8, 6},
        {nullptr, 1, 4},     // at least four: a cold disk's reads wait
        {nullptr, 2, 4},
        {nullptr, 64, 16},   // at most sixteen
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(readerCountFor(c.setting, c.processors), c.readers)
            << "ZWIL_THREADS=" << (c.setting ? c.setting : "(unset)") << ", "
            << c.processors << " processors";
}

}  // namespace
