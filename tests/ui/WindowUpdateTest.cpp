// Whole updates through the real window: the port chosen in the port list,
// "Upgrade software" pressed, the timer's tick delivered by the event loop,
// and the simulated bootloader on a pseudo-terminal at the other end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/TestFolders.h"
#include "tests/support/TestImage.h"
#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

TColor StatusColourShown() { return Form1->Label1->FontColor(); }

bool UpdateEnded() {
    const std::string text = Form1->Label1->Caption();
    return text == "Programming Succesfull" || text == "Programming error";
}

class WindowUpdate : public ::testing::Test {
protected:
    // Chooses the device's port as a user would; a different item first, so
    // that the list really changes.
    void ChooseDevicePort([[maybe_unused]] SimulatedDevice& device) {
#ifndef _WIN32  // there Wine's registry maps the port names to the device's folder
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
#endif
        ChooseItemAsUser(*Form1->ComboBox1, 1);
        ChooseItemAsUser(*Form1->ComboBox1, 0);
        ASSERT_TRUE(Form1->Button2->Visible());
    }

    // Presses "Upgrade software" and lets the event loop deliver the tick.
    void Upgrade(int timeoutMs = 30000) {
        const int32_t loaded = ImageCount;
        ClickAsUser(*Form1->Button2);
        EXPECT_EQ(Form1->Label1->Caption(), "Programming            ");
        ASSERT_TRUE(WaitUntil(UpdateEnded, timeoutMs));
        EXPECT_EQ(ImageCount, loaded);
    }

    void SetUp() override { loaded_ = ImageCount; }

    // The built-in image as the window loaded it at start-up.
    void TearDown() override {
        ReleasePortHandle();
        ImageCount = loaded_;
    }

private:
    int32_t loaded_ = 0;
};

// Tier of WindowUpdate: window device
TEST_F(WindowUpdate, FullUpdateLeavesTheDeviceHoldingTheImage) {
    SimulatedDevice device;
    ChooseDevicePort(device);
    Upgrade();
    device.Stop();

    EXPECT_EQ(CompareWithLog(device.LogLines(), UndisturbedUpdate()), "");
    EXPECT_EQ(Form1->Label1->Caption(), "Programming Succesfull");
    EXPECT_EQ(StatusColourShown(), clBlue);
    EXPECT_TRUE(Form1->Label1->Visible());
    EXPECT_EQ(Form1->ProgressBar1->Position(), kProgressMaximum);
    EXPECT_FALSE(Form1->Timer1->Enabled());

    // Every image byte from 0x0200 up reads back from the device.
    const auto memory = device.Memory();
    for (int32_t i = 0; i < ImageCount; ++i) {
        const ImageEntry& entry = ImageTable[i];
        if (entry.address < kFirstErasedAddress) continue;
        ASSERT_EQ(memory.count(entry.address), 1u) << std::hex << entry.address;
        EXPECT_EQ(memory.at(entry.address), entry.value & 0xFF) << std::hex << entry.address;
    }
}

TEST_F(WindowUpdate, SecondPressWhileWaitingShakesHandsAgainAndProgrammesOnce) {
    SimulatedDevice device;
    ChooseDevicePort(device);
    ClickAsUser(*Form1->Button2);
    // The tick is a second away: press again while waiting for it.
    WaitFor(100);
    Form1->ProgressBar1->SetPosition(30);
    ClickAsUser(*Form1->Button2);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 0);
    EXPECT_EQ(Form1->Label1->Caption(), "Programming            ");
    ASSERT_TRUE(WaitUntil(UpdateEnded, 30000));
    // Give a second tick the time to come, should the timer have restarted.
    WaitFor(1500);
    device.Stop();

    EXPECT_EQ(Form1->Label1->Caption(), "Programming Succesfull");
    // Two handshakes, one programming stage.
    EXPECT_EQ(CompareWithLog(device.LogLines(), ExpectedSteps{WakeUp(), VersionRequest()} + UndisturbedUpdate()), "");
}

TEST_F(WindowUpdate, PortChosenAgainWhileWaitingIsUsedAtTheTick) {
    SimulatedDevice device;
    ChooseDevicePort(device);
    ClickAsUser(*Form1->Button2);
    // The same port again: released and opened anew, and the status line hidden.
    ChooseItemAsUser(*Form1->ComboBox1, 1);
    ChooseItemAsUser(*Form1->ComboBox1, 0);
    EXPECT_FALSE(Form1->Label1->Visible());
    EXPECT_TRUE(Form1->Button2->Visible());
    ASSERT_TRUE(WaitUntil(UpdateEnded, 30000));
    device.Stop();

    EXPECT_TRUE(Form1->Label1->Visible());
    EXPECT_EQ(Form1->Label1->Caption(), "Programming Succesfull");
    EXPECT_EQ(StatusColourShown(), clBlue);
}

// The folders "open" finds its file in: any, under any letters, of any length.
class OpenedFile : public WindowUpdate, public testing::WithParamInterface<FolderCase> {};

INSTANTIATE_TEST_SUITE_P(Folders, OpenedFile, testing::ValuesIn(FolderCases()), FolderCaseName());

// Tier of OpenedFile: window device
TEST_P(OpenedFile, ThenButton1WritesProgramMemoryOnly) {
#ifdef _WIN32
    if (GetParam().folder == LongFolderName())
        GTEST_SKIP() << "Wine's own file dialog fails on a path over 260 characters (a page fault in comdlg32); "
                        "OpenDialog.TakesPathsOfUpTo32767CharactersInAnyLetters stands in for it";
#endif
    TestFolder folder;
    const std::filesystem::path path = folder.Make(GetParam().folder) / "extra.hex";
    // Ten bytes at 0x0400 (one run of 8 and one of 2), and a run below 0x0200.
    std::ofstream(path) << ":0A04000011223344556677889900AA\n"
                           ":0401000001020304F2\n"
                           ":00000001FF\n";
    const int32_t loaded = ImageCount;
    const ExpectedSteps imageBlocks = ProgramRequests();
    const int imageRuns = PlanProgramPass().runs;
    AnswerNextFileDialog(Utf8(path));
    Form1->Button14->Click();  // below the client area: reached only by the keyboard
    ASSERT_EQ(ImageCount, loaded + 14) << Utf8(path);

    SimulatedDevice device;
    ChooseDevicePort(device);
    Form1->ProgressBar1->SetPosition(0);
    Form1->Button1->Click();
    device.Stop();

    // The image's blocks, then the file's two runs from 0x0400; no wake-up,
    // no erase, no EEPROM pass.
    const ExpectedSteps fileBlocks{ProgramWriteRequest(0x0400, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
                                   ProgramWriteRequest(0x0408, {0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})};
    EXPECT_EQ(CompareWithLog(device.LogLines(), imageBlocks + fileBlocks), "");
    // One step for each run walked: the image's and the file's three.
    EXPECT_EQ(Form1->ProgressBar1->Position(), imageRuns + 3);
}

TEST_F(WindowUpdate, LineGoingAwayDuringTheProgramPassShowsError) {
    SimulatedDevice device({"--hangup-after", "2:10"});
    ChooseDevicePort(device);
    Upgrade();
    device.Stop();

    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
    EXPECT_EQ(StatusColourShown(), clRed);
    // The erase steps and the runs walked up to the tenth block written.
    EXPECT_EQ(Form1->ProgressBar1->Position(), kEraseCommands + PlanProgramPass().blocks.at(9).runsWalked);
}

TEST_F(WindowUpdate, FailingEraseStopsBeforeAnyWrite) {
    SimulatedDevice device({"--fail-erase", "3:2"});
    ChooseDevicePort(device);
    Upgrade();
    device.Stop();

    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
    EXPECT_EQ(StatusColourShown(), clRed);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
    const ExpectedSteps erases = EraseRequests();
    EXPECT_EQ(
        CompareWithLog(device.LogLines(), Handshake() + erases.at(0) + SentEach({erases.at(1)}, kAttemptsPerCommand)),
        "");
}

TEST_F(WindowUpdate, EmptyTableIsAnErrorAndTheDeviceIsNotErased) {
    ClearImage();
    SimulatedDevice device;
    ChooseDevicePort(device);
    Upgrade();
    device.Stop();

    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
    EXPECT_EQ(StatusColourShown(), clRed);
    EXPECT_EQ(CompareWithLog(device.LogLines(), Handshake()), "");
}

}  // namespace
