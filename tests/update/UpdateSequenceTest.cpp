#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "link/SerialPort.h"
#include "tests/support/DeviceOnPort.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestImage.h"
#include "update/PortChoice.h"
#include "update/UpdateSequence.h"

namespace {

using Events = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// The blanks at the end belong to the text and are compared too.
const char* const kProgramming = "Programming            ";

// Requests the device received twice or more in a row, with no wake-up text
// between: the tool's attempts sent again, and the programming stage's
// version request, which follows the handshake's.
unsigned RepeatedRequests(const std::vector<std::string>& log) {
    unsigned repeated = 0;
    std::string previous;
    for (const std::string& line : log) {
        if (line == "WAKE") previous.clear();
        if (line.rfind("REQ ", 0) != 0) continue;
        const std::string bytes = line.substr(line.find(' ', 4));
        if (bytes == previous) ++repeated;
        previous = bytes;
    }
    return repeated;
}

// Press "Upgrade software", then let the timer tick, as the window would.
void UpdateAsTheWindowWould() {
    BeginUpdate();
    // Called directly, without waiting for the timer that BeginUpdate armed.
    ContinueUpdateOnTick();
}

class UpdateSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDisplay();
        // Needed before each test, since one of them clears the table.
        ASSERT_EQ(LoadBuiltInImage(), 0);
    }
};

// Tier of UpdateSequenceTest: device
TEST_F(UpdateSequenceTest, PressShowsProgrammingThenShakesHandsOnce) {
    DeviceOnPort port;
    // Any value but 0 would do; it shows that a press sets the bar back.
    Display().progress = 55;
    BeginUpdate();
    port.device.Stop();

    const Events expected{"progress 0", "show Label1", "colour blue", std::string("text ") + kProgramming, "arm"};
    EXPECT_EQ(Display().events, expected);
    EXPECT_TRUE(Display().timerArmed);
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), {WakeUp(), VersionRequest()}), "");
}

TEST_F(UpdateSequenceTest, FullUpdateEndsInSuccessThenFinish) {
    DeviceOnPort port;
    UpdateAsTheWindowWould();
    port.device.Stop();

    EXPECT_EQ(CompareWithLog(port.device.LogLines(), UndisturbedUpdate()), "");

    EXPECT_EQ(Display().statusText, "Programming Succesfull");
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
    EXPECT_TRUE(Display().label1Visible);
    EXPECT_FALSE(Display().timerArmed);
    // Stage 1 shows the status line after the version reply, before erasing.
    const Events& events = Display().events;
    // The first five events are those of the press, which has a "show Label1" of its own. Skipping
    // them makes the search find the one from stage 1.
    const auto show = std::find(events.begin() + 5, events.end(), "show Label1");
    ASSERT_NE(show, events.end());
    EXPECT_EQ(*(show - 1), "disarm");
    EXPECT_EQ(*(show + 1), "progress 1");
}

TEST_F(UpdateSequenceTest, FailedFinishLeavesSuccessShown) {
    DeviceOnPort port({"--silent-from", "6:1"});
    BeginUpdate();
    // Called directly because the tick would not hand back the stage's result.
    EXPECT_EQ(RunUpdateStage(1), -5);
    port.device.Stop();
    ExpectedSteps expected = UndisturbedUpdate();
    // Only the last step differs: the finish request goes out with all its attempts, and none is
    // answered. By then the image is written, so the success text has to stay.
    expected.back() = SentEach({FinishRequest()}, kAttemptsPerCommand).front();
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), expected), "");
    EXPECT_EQ(Display().statusText, "Programming Succesfull");
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
}

// Tier of UpdateSequenceTest.SilentDeviceGetsTwentyRoundsThenError: device slow
TEST_F(UpdateSequenceTest, SilentDeviceGetsTwentyRoundsThenError) {
    DeviceOnPort port({"--silent"});
    const auto start = Clock::now();
    UpdateAsTheWindowWould();
    const auto elapsed = Clock::now() - start;
    port.device.Stop();

    // Every attempt of 20 rounds, then of the version request at the tick.
    const ExpectedSteps expected =
        HandshakeRounds(kHandshakeRounds, kAttemptsPerCommand) + SentEach({VersionRequest()}, kAttemptsPerCommand);
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), expected), "");
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    EXPECT_EQ(Display().progress, 0);
    // No time-out comes early: 21 rounds of read time-outs and 20 pauses.
    const int atLeastMs =
        (kHandshakeRounds + 1) * kAttemptsPerCommand * kReadTimeoutMs + kHandshakeRounds * kPauseAfterWakeUpMs;
    // With 4 attempts of 280 ms the read time-outs alone come to 21 * 4 * 280 = 23520 ms, and the
    // pauses are added to that.
    EXPECT_GE(elapsed, std::chrono::milliseconds(atLeastMs));
}

// Tier of UpdateSequenceTest.DeviceAnsweringFromTheThirdRoundIsUpdated: device slow
TEST_F(UpdateSequenceTest, DeviceAnsweringFromTheThirdRoundIsUpdated) {
    // Requests 1 to 8 are the two silent rounds' attempts.
    DeviceOnPort port({"--answer-from", std::to_string(2 * kAttemptsPerCommand + 1)});
    UpdateAsTheWindowWould();
    port.device.Stop();
    // The device first answers request 2 * 4 + 1 = 9, which opens the third round. From there the
    // log must look like an update without faults.
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), HandshakeRounds(2, kAttemptsPerCommand) + UndisturbedUpdate()),
              "");
    EXPECT_EQ(Display().statusText, "Programming Succesfull");
}

// Tier of UpdateSequenceTest.VersionReplyOfWrongLengthCountsAsNoAnswer: device slow
TEST_F(UpdateSequenceTest, VersionReplyOfWrongLengthCountsAsNoAnswer) {
    DeviceOnPort port({"--version-length", "3"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    // A well-formed reply ends the attempts of a round, whatever its length.
    const ExpectedSteps expected = HandshakeRounds(kHandshakeRounds, 0) + VersionRequest();
    // The request after the rounds is the one sent at the tick. Its reply has the wrong length as
    // well, so the update ends before anything is erased.
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), expected), "");
    EXPECT_EQ(Display().statusText, "Programming error");
}

TEST_F(UpdateSequenceTest, CorruptedAndDroppedRepliesAreRetried) {
    // Each fault names a command and which of its requests is hit, counted from 1: the tenth
    // erase, the hundredth program block and the third EEPROM request.
    DeviceOnPort port({"--corrupt-reply", "3:10", "--drop-reply", "2:100", "--corrupt-reply", "5:3"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming Succesfull");
    // Each faulty reply costs its request one attempt more.
    const ExpectedSteps erases = EraseRequests(), program = ProgramRequests(), eeprom = EepromRequests();
    ExpectedSteps expected = UndisturbedUpdate();
    const size_t firstErase = Handshake().size(), firstProgram = firstErase + erases.size(),
                 firstEeprom = firstProgram + program.size();
    // The steps are counted from 0, so the tenth erase is at firstErase + 9; the two below follow
    // the same rule.
    expected.at(firstErase + 9).minSends = 2;
    expected.at(firstProgram + 99).minSends = 2;
    expected.at(firstEeprom + 2).minSends = 2;
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), expected), "");
}

// The first erase's first reply is lost and may still come; the second
// erase is answered only at its last attempt, so the reply taken could be
// the first erase's, with no attempt left to ask again.
// Tier of UpdateSequenceTest.AReplyThatMayBeAnEarlierRequestsFailsTheUpdateSayingSo: device slow
TEST_F(UpdateSequenceTest, AReplyThatMayBeAnEarlierRequestsFailsTheUpdateSayingSo) {
    DeviceOnPort port({"--drop-reply", "3", "--drop-reply", "5", "--drop-reply", "6", "--drop-reply", "7"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming error");
    ASSERT_EQ(Display().outcomes.size(), 1u);
    EXPECT_EQ(Display().outcomes[0].step, "erase");
    EXPECT_NE(Display().outcomes[0].reason.find(
                  "replies out of order: the device may lack part of the image: update it again"),
              std::string::npos)
        << Display().outcomes[0].reason;
}

TEST_F(UpdateSequenceTest, LineGoingAwayInTheProgramPassStopsWithError) {
    DeviceOnPort port({"--hangup-after", "2:50"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    // Index 49 is the fiftieth block, the one after which the line goes away. The bar counts the
    // erase commands plus the runs walked for that block, and stays there.
    EXPECT_EQ(Display().progress, kEraseCommands + PlanProgramPass().blocks.at(49).runsWalked);
    // A line that is gone fails the read at once: no attempt follows, and
    // nothing after.
    const ExpectedSteps program = ProgramRequests();
    // The end of the range is exclusive, so it takes program requests 1 to 50.
    ExpectedSteps expected = Handshake() + EraseRequests() + ExpectedSteps(program.begin(), program.begin() + 50);
    expected.back().maxSends = 1;
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), expected), "");
}

TEST_F(UpdateSequenceTest, FailingEraseRunsNoWritePassAndNoFinish) {
    DeviceOnPort port({"--fail-erase", "3:1"});
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().progress, 0);
    // The first erase is tried with all its attempts. The log must end there, with no other erase,
    // write or finish request.
    EXPECT_EQ(
        CompareWithLog(port.device.LogLines(), Handshake() + SentEach({EraseRequests().front()}, kAttemptsPerCommand)),
        "");
}

TEST_F(UpdateSequenceTest, EmptyTableIsAnErrorBeforeTheDeviceIsErased) {
    // Undoes the load in SetUp. It has to come before the press, so that the whole update meets an
    // empty table.
    ClearImage();
    DeviceOnPort port;
    UpdateAsTheWindowWould();
    port.device.Stop();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), Handshake()), "");
}

TEST_F(UpdateSequenceTest, PortThatFailsWhileWaitingGivesErrorAtTheTick) {
    DeviceOnPort port;
    BeginUpdate();
    ApplyPortChoice("COM11");  // not in this test's port folder
    EXPECT_EQ(Display().statusText, "Wrong COM Settings");
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
    ContinueUpdateOnTick();
    EXPECT_EQ(Display().statusText, "Programming error");
    EXPECT_EQ(Display().statusColour, StatusColour::Red);
    EXPECT_TRUE(Display().label1Visible);
    PortHandle = nullptr;
}

// The end of every update reaches the front ends through the display, never
// read back from the status text: the step, why in words, and what became of
// the device.
// Tier of UpdateSequenceTest.EveryEndIsReportedWithItsReasonAndWhatBecameOfTheDevice: device slow
TEST_F(UpdateSequenceTest, EveryEndIsReportedWithItsReasonAndWhatBecameOfTheDevice) {
    const std::string programBlocks = std::to_string(PlanProgramPass().blocks.size());
    const std::string eepromBlocks = std::to_string(PlanEepromPass().blocks.size());
    struct Outcome {
        bool updated;
        std::string step;
        std::string reason;
        std::string device;
    };
    struct Case {
        std::vector<std::string> options;
        bool emptyImage;
        Outcome outcome;
    };
    const Case cases[] = {
        {{}, false, {true, "", "", "holds the image"}},
        {{}, true, {false, "image", "the image is empty", "not touched"}},
        {{"--version-length", "3"},
         false,
         {false, "handshake", "no answer to the version request: its reply has 4 bytes, not 5", "not touched"}},
        {{"--fail-erase", "3:2"},
         false,
         {false, "erase", "no valid reply to the erase command 2 of 120 at 0x0240 after 4 attempts",
          "partly erased: update it again"}},
        {{"--hangup-after", "2:2"},
         false,
         {false, "program",
          "the port failed during the program-memory write of block 2 of " + programBlocks + " at 0x" +
              [] {
                  char hex[8];
                  std::snprintf(hex, sizeof hex, "%04X", PlanProgramPass().blocks.at(1).address);
                  return std::string(hex);
              }() +
              ": a read or write on it failed (was the adapter unplugged?)",
          "erased and partly written: update it again"}},
        {{"--silent-from", "5:1"},
         false,
         {false, "eeprom", "no valid reply to the EEPROM write of block 1 of " + eepromBlocks + " at 0x0080 after 4 attempts",
          "program memory written, EEPROM partly written: update it again"}},
        {{"--silent-from", "6:1"},
         false,
         {false, "finish", "no valid reply to the finish command after 4 attempts",
          "written; the finish was not acknowledged, so it may still wait in its bootloader: update it again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ResetDisplay();
        if (c.emptyImage) ClearImage();
        DeviceOnPort port(c.options);
        UpdateAsTheWindowWould();
        port.device.Stop();
        ASSERT_EQ(Display().outcomes.size(), 1u);
        const UpdateOutcome& outcome = Display().outcomes.front();
        EXPECT_EQ(outcome.updated, c.outcome.updated);
        EXPECT_EQ(outcome.step, c.outcome.step);
        EXPECT_EQ(outcome.reason, c.outcome.reason);
        EXPECT_EQ(outcome.device, c.outcome.device);
        ASSERT_EQ(LoadBuiltInImage(), 0);
    }
}

// The whole update in one call, for a caller without the window's timer.
TEST_F(UpdateSequenceTest, OneCallRunsTheWholeUpdateAndTellsItsStepsProgressAndOutcome) {
    DeviceOnPort port;
    const auto start = Clock::now();
    const UpdateOutcome outcome = RunUpdate({.port = port.device.PortName()});
    const auto elapsed = Clock::now() - start;
    port.device.Stop();

    EXPECT_EQ(CompareWithLog(port.device.LogLines(), UndisturbedUpdate()), "");
    EXPECT_EQ(CheckDeviceMemory(port.device.Memory()), "");
    // The programming stage waits out the stage delay after the first wake-up.
    EXPECT_GE(elapsed, std::chrono::milliseconds(kTimerIntervalMs));
    EXPECT_EQ(PortHandle, nullptr);  // the port is let go

    EXPECT_TRUE(outcome.updated);
    EXPECT_EQ(outcome.reason, "");
    EXPECT_EQ(outcome.device, "holds the image");
    EXPECT_EQ(outcome.tally.bootloaderVersion, "0002010A");
    EXPECT_EQ(outcome.tally.retriedAttempts, RepeatedRequests(port.device.LogLines()) - 1);
    const int blocks = static_cast<int>(PlanProgramPass().blocks.size() + PlanEepromPass().blocks.size());
    EXPECT_EQ(outcome.tally.blocks, blocks);
    EXPECT_EQ(outcome.tally.bytes, 8 * blocks);
    EXPECT_EQ(Display().blocksWritten, blocks);
    ASSERT_EQ(Display().outcomes.size(), 1u);
    EXPECT_EQ(Display().outcomes.front().tally.bootloaderVersion, outcome.tally.bootloaderVersion);

    EXPECT_EQ(Display().steps, (Events{"handshake", "handshake", "erase", "program", "eeprom", "finish"}));
    // Progress at each step, erase and block, in line time that only grows,
    // from nothing to all but the finish's own exchange.
    const auto& progress = Display().lineProgress;
    ASSERT_EQ(progress.size(), Display().steps.size() + kEraseCommands + blocks);
    EXPECT_EQ(progress.front().doneMs, 0);
    for (size_t i = 1; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].totalMs, progress.front().totalMs) << i;
        EXPECT_GE(progress[i].doneMs, progress[i - 1].doneMs) << i;
    }
    EXPECT_LT(progress.back().doneMs, progress.back().totalMs);
    EXPECT_GT(progress.back().doneMs * 100, progress.back().totalMs * 99);
    // With what the update heard and wrote so far.
    EXPECT_EQ(progress.front().tally.blocks, 0);
    EXPECT_EQ(progress.back().tally.blocks, blocks);
    EXPECT_EQ(progress.back().tally.bytes, 8 * blocks);
    EXPECT_EQ(progress.back().tally.bootloaderVersion, "0002010A");
}

// Each update counts its own attempts sent again, not those of an update
// before it in the same process.
TEST_F(UpdateSequenceTest, OneCallCountsTheRetriesOfItsOwnUpdate) {
    // Garbled replies are sent again at once, without a time-out to wait.
    const std::vector<std::string> faulted{"--corrupt-reply", "3:10", "--corrupt-reply", "2:5"};
    for (const std::vector<std::string>& options : {faulted, std::vector<std::string>{}}) {
        SCOPED_TRACE(testing::PrintToString(options));
        DeviceOnPort port(options);
        const UpdateOutcome outcome = RunUpdate({.port = port.device.PortName()});
        port.device.Stop();
        EXPECT_TRUE(outcome.updated);
        EXPECT_EQ(outcome.tally.retriedAttempts, RepeatedRequests(port.device.LogLines()) - 1);
        if (!options.empty()) {
            EXPECT_GE(outcome.tally.retriedAttempts, 2u);
        }
    }
}

TEST_F(UpdateSequenceTest, OneCallAtAPortThatCannotBeOpenedTouchesNothing) {
    DeviceOnPort port;
    const UpdateOutcome outcome = RunUpdate({.port = "COM11"});  // not in this test's port folder
    port.device.Stop();
    EXPECT_TRUE(port.device.Requests().empty());
    EXPECT_EQ(port.device.WakeStrings(), 0);
    EXPECT_FALSE(outcome.updated);
    EXPECT_EQ(outcome.step, "port");
    EXPECT_EQ(outcome.reason.rfind("cannot open COM11", 0), 0u) << outcome.reason;
    EXPECT_EQ(outcome.device, "not touched");
    EXPECT_EQ(outcome.tally.bootloaderVersion, "");
    EXPECT_EQ(outcome.tally.blocks, 0);
    EXPECT_EQ(Display().problems, std::vector<std::string>{outcome.reason});
    ASSERT_EQ(Display().outcomes.size(), 1u);
    EXPECT_EQ(Display().outcomes.front().step, "port");
}

// A probe of the device: its bootloader woken and its version read, in as
// many rounds as asked, and nothing erased or written.
TEST_F(UpdateSequenceTest, OneCallThatEndsAfterTheHandshakeOnlyWakesTheBootloaderAndReadsItsVersion) {
    struct Case {
        std::vector<std::string> options;
        int rounds;
        ExpectedSteps sent;
        std::string version;
        std::string step;
        std::string reason;
    };
    const Case cases[] = {
        {{}, kHandshakeRounds, {WakeUp(), VersionRequest()}, "0002010A", "", ""},
        // Requests 1 to 4 are the one round's attempts.
        {{"--answer-from", std::to_string(kAttemptsPerCommand + 1)},
         1,
         HandshakeRounds(1, kAttemptsPerCommand),
         "",
         "handshake",
         "no answer to the version request in 1 round of the handshake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rounds);
        ResetDisplay();
        DeviceOnPort port(c.options);
        const UpdateOutcome outcome = RunUpdate(
            {.port = port.device.PortName(), .handshakeRounds = c.rounds, .end = UpdateEnd::AfterHandshake});
        port.device.Stop();
        EXPECT_EQ(CompareWithLog(port.device.LogLines(), c.sent), "");
        EXPECT_FALSE(outcome.updated);
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.device, "not touched");
        EXPECT_EQ(outcome.tally.bootloaderVersion, c.version);
        EXPECT_EQ(Display().steps, Events{"handshake"});
        EXPECT_EQ(Display().outcomes.size(), 1u);
        EXPECT_EQ(PortHandle, nullptr);
    }
}

TEST_F(UpdateSequenceTest, OtherStagesDoNothing) {
    DeviceOnPort port;
    // One number above the known stages 0 and 1 and one below them; both return 0 without touching
    // display or line.
    EXPECT_EQ(RunUpdateStage(2), 0);
    EXPECT_EQ(RunUpdateStage(-1), 0);
    port.device.Stop();
    EXPECT_TRUE(Display().events.empty());
    EXPECT_TRUE(port.device.Requests().empty());
    // Wake-up texts are counted apart from the requests, so an empty request list alone would not
    // show that the line stayed silent.
    EXPECT_EQ(port.device.WakeStrings(), 0);
}

}  // namespace
