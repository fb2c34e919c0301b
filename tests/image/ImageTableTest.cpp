#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "image/ImageTable.h"
#include "tests/image/ImageTestSupport.h"

namespace {

// A failed ASSERT_TRUE leaves only this helper: the calling test goes on with a partly filled
// table.
void Fill(const std::vector<uint32_t>& addresses) {
    ClearImage();
    for (size_t i = 0; i < addresses.size(); ++i)
        ASSERT_TRUE(AppendImageEntry(addresses[i], static_cast<uint16_t>(0x100 + i), 1));
}

// Start address and length of every run, walking as the write passes do.
std::vector<std::pair<uint32_t, int>> Walk() {
    std::vector<std::pair<uint32_t, int>> runs;
    // The step is the run's own length, so CollectRun has to give at least 1 for each valid index
    // or this loop would not end.
    for (int32_t c = 0; c < ImageCount;) {
        const ImageRun run = CollectRun(c);
        runs.emplace_back(run.startAddress, run.length);
        c += run.length;
    }
    return runs;
}

struct RunCase {
    const char* name;
    std::vector<uint32_t> addresses;
    std::vector<std::pair<uint32_t, int>> runs;
};

// googletest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunRule : public testing::TestWithParam<RunCase> {};

// Tier of RunRule: unit
TEST_P(RunRule, CutsTheTableIntoRuns) {
    Fill(GetParam().addresses);
    EXPECT_EQ(Walk(), GetParam().runs);
}

// A run ends where the next address is not the previous one plus 1, or at eight entries. In
// GapStepBackAndRepeat the cuts fall at the gap 1 to 5, the step back 6 to 3 and the repeated 4,
// which begins the last run.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunRule,
    testing::Values(
        RunCase{"PairAtTheEnd", {0x10, 0x11}, {{0x10, 2}}},
        RunCase{"LongSequenceSplitsAtEight",
                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                {{0, 8}, {8, 8}, {16, 1}}},
        RunCase{"GapStepBackAndRepeat", {0, 1, 5, 6, 3, 4, 4, 5}, {{0, 2}, {5, 2}, {3, 2}, {4, 2}}},
        RunCase{"SameDataTwice", {0, 1, 2, 0, 1, 2}, {{0, 3}, {0, 3}}},
        RunCase{"DescendingRecords", {0x20, 0x21, 0x22, 0x10, 0x11, 0x00, 0x01}, {{0x20, 3}, {0x10, 2}, {0x00, 2}}},
        RunCase{"AddressWrapsAround", {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}, {{0xFFFFFFFE, 4}}},
        RunCase{"EmptyTable", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tier of RunRuleTest: unit
TEST(RunRuleTest, EntriesBeyondTheCountNeverJoinARun) {
    Fill({0x10, 0x11, 0x12, 0x13});
    ImageCount = 2;  // 0x12 and 0x13 are left over from an earlier load
    EXPECT_EQ(Walk(), (std::vector<std::pair<uint32_t, int>>{{0x10, 2}}));
}

// The ninth bit of 0x1AB is dropped, and the change of line number from 1 to 2 does not cut the
// run. A walk may also begin in the middle: from index 1 two entries are left.
TEST(RunRuleTest, RunBytesAreTheLowEightBitsInTableOrder) {
    ClearImage();
    AppendImageEntry(0x200, 0x1AB, 1);
    AppendImageEntry(0x201, 0x0CD, 1);
    AppendImageEntry(0x202, 0x0EF, 2);
    const ImageRun run = CollectRun(0);
    ASSERT_EQ(run.length, 3);
    EXPECT_EQ(run.bytes[0], 0xAB);
    EXPECT_EQ(run.bytes[1], 0xCD);
    EXPECT_EQ(run.bytes[2], 0xEF);
    const ImageRun tail = CollectRun(1);
    EXPECT_EQ(tail.startAddress, 0x201u);
    EXPECT_EQ(tail.length, 2);
}

TEST(RunRuleTest, IndexOutsideTheValidEntriesGivesAnEmptyRun) {
    Fill({0x10, 0x11});
    EXPECT_EQ(CollectRun(-1).length, 0);
    EXPECT_EQ(CollectRun(2).length, 0);
    EXPECT_EQ(CollectRun(kImageCapacity).length, 0);
}

// Tier of AppendTest: unit
TEST(AppendTest, TheByteThatFillsTheTableEmptiesIt) {
    // Two entries are free here. The first append takes one of them; the second would take the
    // last, and instead gives false and sets the count to 0.
    Preload(kImageCapacity - 2);
    EXPECT_TRUE(AppendImageEntry(0x9000, 1, 7));
    EXPECT_EQ(ImageCount, kImageCapacity - 1);
    EXPECT_EQ(ImageTable[kImageCapacity - 2].address, 0x9000u);
    EXPECT_EQ(ImageTable[kImageCapacity - 2].line, 7);
    EXPECT_FALSE(AppendImageEntry(0x9001, 2, 7));
    EXPECT_EQ(ImageCount, 0);
    // The next load starts again at entry 0.
    EXPECT_TRUE(AppendImageEntry(0x42, 3, 1));
    EXPECT_EQ(ImageTable[0].address, 0x42u);
    EXPECT_EQ(ImageCount, 1);
}

}  // namespace
