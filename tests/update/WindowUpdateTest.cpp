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
#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Commands(const std::vector<SimRequest>& requests) {
    std::vector<uint8_t> commands;
    for (const SimRequest& request : requests) commands.push_back(request.command);
    return commands;
}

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

    void TearDown() override {
        ReleasePortHandle();
        ImageCount = kBuiltInEntries;
    }

    static constexpr int32_t kBuiltInEntries = 8470;
};

TEST_F(WindowUpdate, FullUpdateLeavesTheDeviceHoldingTheImage) {
    ASSERT_EQ(ImageCount, kBuiltInEntries);
    SimulatedDevice device;
    ChooseDevicePort(device);
    Upgrade();
    device.Stop();

    std::vector<uint8_t> expected{kCommandReadVersion, kCommandReadVersion};
    expected.insert(expected.end(), 120, kCommandErase);
    expected.insert(expected.end(), 959, kCommandWriteProgram);
    expected.insert(expected.end(), 16, kCommandWriteEeprom);
    expected.push_back(kCommandFinish);
    EXPECT_EQ(Commands(device.Requests()), expected);
    EXPECT_EQ(device.WakeStrings(), 1);

    EXPECT_EQ(Form1->Label1->Caption(), "Programming Succesfull");
    EXPECT_EQ(StatusColourShown(), clBlue);
    EXPECT_TRUE(Form1->Label1->Visible());
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1200);
    EXPECT_FALSE(Form1->Timer1->Enabled());

    const auto memory = device.Memory();
    int compared = 0;
    for (int32_t i = 0; i < ImageCount; ++i) {
        const ImageEntry& entry = ImageTable[i];
        if (entry.address < 0x0200) continue;
        ASSERT_EQ(memory.count(entry.address), 1u) << std::hex << entry.address;
        EXPECT_EQ(memory.at(entry.address), entry.value & 0xFF) << std::hex << entry.address;
        ++compared;
    }
    EXPECT_EQ(compared, kBuiltInEntries - 0x0200);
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
    EXPECT_EQ(device.WakeStrings(), 2);
    const auto commands = Commands(device.Requests());
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCommandReadVersion), 3);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCommandErase), 120);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCommandFinish), 1);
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

TEST_F(WindowUpdate, OpenedFileThenButton1WritesProgramMemoryOnly) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("velko-extra-" + std::to_string(Clock::now().time_since_epoch().count()) + ".hex");
    // Ten bytes at 0x0400 (one run of 8 and one of 2), and a run below 0x0200.
    std::ofstream(path) << ":0A04000011223344556677889900AA\n"
                           ":0401000001020304F2\n"
                           ":00000001FF\n";
    AnswerNextFileDialog(path.string());
    Form1->Button14->Click();  // below the client area: reached only by the keyboard
    std::filesystem::remove(path);
    ASSERT_EQ(ImageCount, kBuiltInEntries + 14);

    SimulatedDevice device;
    ChooseDevicePort(device);
    Form1->ProgressBar1->SetPosition(0);
    Form1->Button1->Click();
    device.Stop();

    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 959u + 2);
    for (const SimRequest& request : requests) EXPECT_EQ(request.command, kCommandWriteProgram);
    const std::vector<uint8_t> first{2, 1, 0x00, 0x04, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const std::vector<uint8_t> second{2, 1, 0x08, 0x04, 0x00, 0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(requests[959].bytes, first);
    EXPECT_EQ(requests[960].bytes, second);
    EXPECT_EQ(device.WakeStrings(), 0);
    // One step for each of the image's 1059 runs and the file's 3.
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1059 + 3);
}

TEST_F(WindowUpdate, LineGoingAwayDuringTheProgramPassShowsError) {
    SimulatedDevice device({"--hangup-after", "2:10"});
    ChooseDevicePort(device);
    const auto start = Clock::now();
    Upgrade();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    device.Stop();

    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
    EXPECT_EQ(StatusColourShown(), clRed);
    // 120 erase steps, 64 runs below 0x0200 and the ten runs written.
    EXPECT_EQ(Form1->ProgressBar1->Position(), 120 + 64 + 10);
}

TEST_F(WindowUpdate, FailingEraseStopsBeforeAnyWrite) {
    SimulatedDevice device({"--fail-erase", "3:2"});
    ChooseDevicePort(device);
    Upgrade();
    device.Stop();

    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
    EXPECT_EQ(StatusColourShown(), clRed);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
    const std::vector<uint8_t> expected{kCommandReadVersion, kCommandReadVersion, kCommandErase, kCommandErase,
                                        kCommandErase,       kCommandErase,       kCommandErase};
    EXPECT_EQ(Commands(device.Requests()), expected);
}

TEST_F(WindowUpdate, EmptyTableIsAnErrorAndTheDeviceIsNotErased) {
    ClearImage();
    SimulatedDevice device;
    ChooseDevicePort(device);
    Upgrade();
    device.Stop();

    EXPECT_EQ(Form1->Label1->Caption(), "Programming error");
    EXPECT_EQ(StatusColourShown(), clRed);
    EXPECT_EQ(Commands(device.Requests()), (std::vector<uint8_t>{kCommandReadVersion, kCommandReadVersion}));
}

}  // namespace

// The tests drive the window as it stands after the first close has ended
// its modal run: the application's main window.
int main(int argc, char** argv) { return RunTestsOnShownWindow(argc, argv); }
