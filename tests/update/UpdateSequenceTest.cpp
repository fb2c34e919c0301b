#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "link/SerialPort.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestImage.h"
#include "tests/update/DeviceOnPort.h"
#include "update/PortChoice.h"
#include "update/UpdateSequence.h"

namespace {

using Events = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const char* const kProgramming = "Programming            ";

// Press "Upgrade software", then let the timer tick, as the window would.
void UpdateAsTheWindowWould() {
    BeginUpdate();
    ContinueUpdateOnTick();
}

std::vector<uint8_t> Commands(const std::vector<SimRequest>& requests) {
    std::vector<uint8_t> commands;
    for (const SimRequest& request : requests) commands.push_back(request.command);
    return commands;
}

class UpdateSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDisplay();
        ASSERT_EQ(LoadBuiltInImage(), 0);
    }
};

TEST_F(UpdateSequenceTest, PressShowsProgrammingThenShakesHandsOnce) {
    DeviceOnPort port;
    Display().progress = 55;
    BeginUpdate();
    port.device.Stop();

    const Events expected{"progress 0", "show Label1", "colour blue", std::string("text ") + kProgramming, "arm"};
    EXPECT_EQ(Display().events, expected);
    EXPECT_TRUE(Display().timerArmed);
    EXPECT_EQ(port.device.WakeStrings(), 1);
    EXPECT_EQ(Commands(port.device.Requests()), std::vector<uint8_t>{kCommandReadVersion});
}

TEST_F(UpdateSequenceTest, FullUpdateEndsInSuccessThenFinish) {
    DeviceOnPort port;
    UpdateAsTheWindowWould();
    port.device.Stop();

    std::vector<uint8_t> expected{kCommandReadVersion, kCommandReadVersion};
    expected.insert(expected.end(), 120, kCommandErase);
    expected.insert(expected.end(), 959, kCommandWriteProgram);
    expected.insert(expected.end(), 16, kCommandWriteEeprom);
    expected.push_back(kCommandFinish);
    EXPECT_EQ(Commands(port.device.Requests()), expected);
    EXPECT_EQ(port.device.WakeStrings(), 1);

    EXPECT_EQ(Display().statusText, "Programming Succesfull");
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
    EXPECT_TRUE(Display().label1Visible);
    EXPECT_FALSE(Display().timerArmed);
    // Stage 1 shows the status line after the version reply, before erasing.
    const Events& events = Display().events;
    const auto show = std::find(events.begin() + 5, events.end(), "show Label1");
    ASSERT_NE(show, events.end());
    EXPECT_EQ(*(show - 1), "disarm");
    EXPECT_EQ(*(show + 1), "progress 1");
}

TEST_F(UpdateSequenceTest, FailedFinishLeavesSuccessShown) {
    DeviceOnPort port({"--drop-reply", "6:1", "--drop-reply", "6:2", "--drop-reply", "6:3", "--drop-reply", "6:4"});
    BeginUpdate();
    EXPECT_EQ(RunUpdateStage(1), -5);
    port.device.Stop();
    EXPECT_EQ(port.RequestsFor(kCommandFinish).size(), 4u);
    EXPECT_EQ(Display().statusText, "Programming Succesfull");
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
}

TEST_F(UpdateSequenceTest, SilentDeviceGetsTwentyRoundsThenError) {
    DeviceOnPort port({"--silent"});
    const auto start = Clock::now();
    UpdateAsTheWindowWould();
    const auto elapsed = Clock::now() - start;
    port.device.Stop();

    EXPECT_EQ(port.device.WakeStrings(), 20);
    // Four attempts in each of 20 rounds, then four more at the tick.
    EXPECT_EQ(port.RequestsFor(kCommandReadVersion).size(), 20u * 4 + 4);
    EXPECT_EQ(port.device.Requests().size(), 20u * 4 + 4);
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    EXPECT_EQ(Display().progress, 0);
    // 21 rounds of 4 read time-outs plus 20 pauses: about 28 s, bounded.
    EXPECT_LT(elapsed, std::chrono::seconds(40));
}

TEST_F(UpdateSequenceTest, DeviceAnsweringFromTheThirdRoundIsUpdated) {
    DeviceOnPort port({"--answer-from", "9"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(port.device.WakeStrings(), 3);
    EXPECT_EQ(Display().statusText, "Programming Succesfull");
}

TEST_F(UpdateSequenceTest, VersionReplyOfWrongLengthCountsAsNoAnswer) {
    DeviceOnPort port({"--version-length", "3"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(port.device.WakeStrings(), 20);
    EXPECT_TRUE(port.RequestsFor(kCommandErase).empty());
    EXPECT_EQ(Display().statusText, "Programming error");
}

TEST_F(UpdateSequenceTest, CorruptedAndDroppedRepliesAreRetried) {
    DeviceOnPort port({"--corrupt-reply", "3:10", "--drop-reply", "2:100", "--corrupt-reply", "5:3"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming Succesfull");
    EXPECT_EQ(port.RequestsFor(kCommandErase).size(), 121u);
    EXPECT_EQ(port.RequestsFor(kCommandWriteProgram).size(), 960u);
    EXPECT_EQ(port.RequestsFor(kCommandWriteEeprom).size(), 17u);
}

TEST_F(UpdateSequenceTest, LineGoingAwayInTheProgramPassStopsWithError) {
    DeviceOnPort port({"--hangup-after", "2:50"});
    const auto start = Clock::now();
    UpdateAsTheWindowWould();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    EXPECT_EQ(Display().progress, 120 + PlanProgramPass().blocks.at(49).runsWalked);
    EXPECT_TRUE(port.RequestsFor(kCommandWriteEeprom).empty());
    EXPECT_TRUE(port.RequestsFor(kCommandFinish).empty());
}

TEST_F(UpdateSequenceTest, FailingEraseRunsNoWritePassAndNoFinish) {
    DeviceOnPort port({"--fail-erase", "3:1"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().progress, 0);
    const auto commands = Commands(port.device.Requests());
    const std::vector<uint8_t> expected{kCommandReadVersion, kCommandReadVersion, kCommandErase,
                                        kCommandErase,       kCommandErase,       kCommandErase};
    EXPECT_EQ(commands, expected);
}

TEST_F(UpdateSequenceTest, EmptyTableIsAnErrorBeforeTheDeviceIsErased) {
    ClearImage();
    DeviceOnPort port;
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    EXPECT_EQ(Commands(port.device.Requests()), (std::vector<uint8_t>{kCommandReadVersion, kCommandReadVersion}));
}

TEST_F(UpdateSequenceTest, PortThatFailsWhileWaitingGivesErrorAtTheTick) {
    DeviceOnPort port;
    BeginUpdate();
    Display().chosenPort = "COM11";  // not in this test's port folder
    ApplyPortChoice();
    EXPECT_EQ(Display().statusText, "Wrong COM Settings");
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
    ContinueUpdateOnTick();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    EXPECT_TRUE(Display().label1Visible);
    PortHandle = nullptr;
}

TEST_F(UpdateSequenceTest, OtherStagesDoNothing) {
    DeviceOnPort port;
    EXPECT_EQ(RunUpdateStage(2), 0);
    EXPECT_EQ(RunUpdateStage(-1), 0);
    port.device.Stop();
    EXPECT_TRUE(Display().events.empty());
    EXPECT_TRUE(port.device.Requests().empty());
    EXPECT_EQ(port.device.WakeStrings(), 0);
}

}  // namespace
