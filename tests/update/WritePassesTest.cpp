#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "tests/support/DeviceOnPort.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestImage.h"
#include "update/WritePasses.h"

namespace {

using Bytes = std::vector<uint8_t>;

class WritePassesTest : public ::testing::Test {
protected:
    // AppendBytes adds to whatever the table holds, so a run left by an earlier test would be
    // walked too.
    void SetUp() override {
        ResetDisplay();
        ClearImage();
    }
};

// Tier of WritePassesTest: device
TEST_F(WritePassesTest, BuiltInImageGoesOutAsTheDeviceExpectsAndLandsInItsMemory) {
    ASSERT_EQ(LoadBuiltInImage(), 0);
    const int runs = PlanProgramPass().runs;
    DeviceOnPort port;

    EXPECT_EQ(ErasePass(), 0);
    EXPECT_EQ(Display().progress, kEraseCommands);
    EXPECT_EQ(ProgramPass(), 0);
    EXPECT_EQ(Display().progress, kEraseCommands + runs);
    EXPECT_EQ(EepromPass(), 0);
    // Each write pass walks the whole table and steps once per run, sent or not, so the runs count
    // twice.
    EXPECT_EQ(Display().progress, kEraseCommands + 2 * runs);
    port.device.Stop();

    EXPECT_EQ(CompareWithLog(port.device.LogLines(), EraseRequests() + ProgramRequests() + EepromRequests()), "");

    // Everything from 0x0200 up now reads back as the image; below it the
    // bootloader's own area is left alone.
    const auto memory = port.device.Memory();
    for (int32_t i = 0; i < ImageCount; ++i) {
        const ImageEntry& entry = ImageTable[i];
        if (entry.address < kFirstErasedAddress) continue;
        ASSERT_TRUE(memory.count(entry.address)) << std::hex << entry.address;
        EXPECT_EQ(memory.at(entry.address), entry.value & 0xFF) << std::hex << entry.address;
    }
}

struct RunCase {
    const char* name;
    uint32_t address;
    Bytes bytes;
    // What each pass should send for it: the request address and data, or
    // nothing (an empty data vector).
    uint32_t programAddress;
    Bytes programData;
    uint32_t eepromAddress;
    Bytes eepromData;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const RunCase& run, std::ostream* out) { *out << run.name; }

class RunRulesTest : public WritePassesTest, public ::testing::WithParamInterface<RunCase> {};

// Tier of RunRulesTest: device
TEST_P(RunRulesTest, OnlyTheFirstAddressOfARunDecides) {
    const RunCase& run = GetParam();
    AppendBytes(run.address, run.bytes);
    DeviceOnPort port;
    EXPECT_EQ(ProgramPass(), 0);
    EXPECT_EQ(EepromPass(), 0);
    port.device.Stop();

    ExpectedSteps expected;
    if (!run.programData.empty()) expected.push_back(ProgramWriteRequest(run.programAddress, run.programData));
    if (!run.eepromData.empty()) expected.push_back(EepromWriteRequest(run.eepromAddress, run.eepromData));
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), expected), "");
}

const Bytes kEight{1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kEightFF(8, 0xFF);

// A full block of 0xFF is left out by the program pass but still sent by the EEPROM pass, which
// takes the runs starting at 0xF00080 and 0xF000FC but not those at 0xF00000 and 0xF00100. Case
// names become part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunRulesTest,
    ::testing::Values(RunCase{"StartsBelowBootloaderLimit", 0x01FC, kEight, 0, {}, 0, {}},
                      RunCase{"StartsAtBootloaderLimit", 0x0200, kEight, 0x0200, kEight, 0, {}},
                      RunCase{"ShortRunPaddedWithFF",
                              0x0400,
                              {0x11, 0x22, 0x33},
                              0x0400,
                              {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                              0,
                              {}},
                      RunCase{"ErasedBlockInProgramMemory", 0x0400, kEightFF, 0, {}, 0, {}},
                      RunCase{"ErasedBlockInEepromWindow", 0xF00080, kEightFF, 0, {}, 0x080, kEightFF},
                      RunCase{"EepromBelowWindowGoesAsProgramWrite", 0xF00000, kEight, 0xF00000, kEight, 0, {}},
                      RunCase{"RunCrossingWindowEndSentWhole", 0xF000FC, kEight, 0xF000FC, kEight, 0x0FC, kEight},
                      RunCase{"AboveEepromWindow", 0xF00100, kEight, 0xF00100, kEight, 0, {}},
                      RunCase{"ConfigurationBytes", 0x300000, kEight, 0x300000, kEight, 0, {}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(WritePassesTest, FailedEraseStopsThePassWithTheStepsDoneSoFar) {
    AppendBytes(0x0200, kEight);
    DeviceOnPort port({"--fail-erase", "3:3"});
    EXPECT_EQ(ErasePass(), -1);
    port.device.Stop();

    // Only a successful erase moves the bar, so the third one, given up, leaves it at 2.
    EXPECT_EQ(Display().progress, 2);
    EXPECT_TRUE(Display().label1Visible);
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    // Two good erases, then the third with all its attempts, then nothing.
    const ExpectedSteps erases = EraseRequests();
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), ExpectedSteps(erases.begin(), erases.begin() + 2) +
                                                         SentEach({erases.at(2)}, kAttemptsPerCommand)),
              "");
}

TEST_F(WritePassesTest, EmptyTableSendsNothingAndLeavesTheBar) {
    DeviceOnPort port;
    // Starting away from 0 exposes a pass that resets the bar.
    SetProgress(7);
    EXPECT_EQ(ProgramPass(), 0);
    EXPECT_EQ(EepromPass(), 0);
    port.device.Stop();
    EXPECT_EQ(Display().progress, 7);
    EXPECT_TRUE(port.device.Requests().empty());
}

TEST_F(WritePassesTest, WithoutAPortTheFirstCommandFails) {
    PortHandle = nullptr;
    EXPECT_EQ(ErasePass(), -1);
    EXPECT_EQ(Display().progress, 0);
    EXPECT_EQ(Display().statusText, "Programming error");

    // Without this, the error text left by the erase pass would satisfy the last check even if the
    // program pass set none.
    ResetDisplay();
    AppendBytes(0x0100, kEight);  // walked, not sent
    AppendBytes(0x0400, kEight);  // the first one sent
    EXPECT_EQ(ProgramPass(), -1);
    // One step for the run at 0x0100 and one for the run at 0x0400, counted although its write
    // failed; a failed erase counts none.
    EXPECT_EQ(Display().progress, 2);
    EXPECT_EQ(Display().statusText, "Programming error");
}

// Runs are neither merged nor dropped for sharing an address: the second starts again at 0x0400
// and is sent second, so the table's order decides which bytes stay.
TEST_F(WritePassesTest, DuplicateAddressesAreWrittenInTableOrder) {
    AppendBytes(0x0400, kEight);
    AppendBytes(0x0400, {9, 9, 9, 9, 9, 9, 9, 9});
    DeviceOnPort port;
    EXPECT_EQ(ProgramPass(), 0);
    port.device.Stop();
    EXPECT_EQ(CompareWithLog(port.device.LogLines(),
                             {ProgramWriteRequest(0x0400, kEight), ProgramWriteRequest(0x0400, Bytes(8, 9))}),
              "");
}

// Records of an image file, each on its own line from 1, loaded in order.
struct Record {
    uint32_t address;
    Bytes bytes;
};

void LoadRecords(const std::vector<Record>& records) {
    for (size_t line = 0; line < records.size(); ++line) {
        uint32_t address = records[line].address;
        for (const uint8_t byte : records[line].bytes)
            AppendImageEntry(address++, byte, static_cast<int32_t>(line + 1));
    }
}

// Tier of ImagePlacement: unit
TEST(ImagePlacement, BytesTheDeviceWouldNotHoldAreNamedWithTheirLine) {
    const std::string leftOut =
        ": the update writes no block that begins where the bootloader lives, so the device would lack them";
    const std::string beyond =
        ", beyond the area the update erases (0x0200 to 0x1FFF): flash that is not erased keeps the AND of old and "
        "new, so the device would not hold it";
    const struct {
        const char* what;
        std::vector<Record> records;
        std::string problem;
    } cases[] = {
        {"program memory, ID, configuration and EEPROM",
         {{0x01F8, kEightFF}, {0x0200, kEight}, {0x1FF8, kEight}, {0x200000, kEight}, {0x300000, kEight},
          {0xF00000, kEight}},
         ""},
        // The first run is 0x01F8-0x01FF, so the record's bytes from 0x0200 go out.
        {"a record from 0x01F8 over 0x0200", {{0x01F8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}}}, ""},
        {"a record from 0x01FC over 0x0200", {{0x01FC, kEightFF}},
         "line 1 gives 0x0200 to 0x0203 in a block that begins below it, at 0x01FC" + leftOut},
        // No record crosses 0x0200, but the run that begins at 0x01FC does.
        {"records that run on over 0x0200", {{0x01FC, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x0200, kEight}},
         "line 2 gives 0x0200 to 0x0203 in a block that begins below it, at 0x01FC" + leftOut},
        {"a byte for the bootloader", {{0x0400, kEight}, {0x0010, {0xFF, 0x3F}}},
         "line 2 gives 0x3F at 0x0011, below 0x0200, where the bootloader lives: the update never writes there, "
         "and only 0xFF (nothing) may stand there"},
        {"program memory past the erased area", {{0x1FFC, kEight}}, "line 1 gives program memory at 0x2000" + beyond},
        {"the last address below the ID locations", {{0x0400, kEight}, {0x1FFFFF, {0xFF}}},
         "line 2 gives program memory at 0x1FFFFF" + beyond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearImage();
        LoadRecords(c.records);
        EXPECT_EQ(PlacementProblem(0), c.problem);
    }
}

TEST(ImagePlacement, AnEarlierLoadsBytesAreNotThisOnesProblem) {
    ClearImage();
    ASSERT_EQ(LoadBuiltInImage(), 0);
    EXPECT_EQ(PlacementProblem(0), "");
    AppendBytes(0x0010, {0x3F});
    const int32_t appended = ImageCount;
    AppendBytes(0x200008, kEight);
    EXPECT_EQ(PlacementProblem(appended), "");
    EXPECT_NE(PlacementProblem(0), "");
}

}  // namespace
