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
        {nullptr, 15, 24},   // unset: at least 24, for the reads a cold disk keeps waiting
        {"", 16, 24},
        {"0", 8, 24},        // not a count: the default
        {"-3", 8, 24},
        {"+3", 8, 24},
        {" 3", 8, 24},
        {"3x", 8, 24},
        {"acht", 8, 24},
        {nullptr, 1, 24},
        {nullptr, 40, 30},   // three for every four processors
        {nullptr, 128, 64},  // at most what the pool holds
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(readerCountFor(c.setting, c.processors), c.readers)
            << "ZWIL_THREADS=" << (c.setting ? c.setting : "(unset)") << ", "
            << c.processors << " processors";
}

TEST(ReaderCount, TheMainThreadKeepsAProcessor) {
    const uint32_t cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {8, 6}, {15, 11}, {16, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(eagerReaderCountFor(c[0]), c[1]) << c[0] << " processors";
}

}  // namespace
