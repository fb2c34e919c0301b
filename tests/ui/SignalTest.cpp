// A log-out, a kill or Ctrl+C in the terminal (SIGTERM, SIGHUP, SIGINT) ends
// the tool as its two closes do: the port closed, its exclusive mode, flock
// and lock file given back, exit code 0. An update that has begun runs to its
// end first, finish command included, and the tool says so once. The tool runs through its entry in a
// child process on Qt's offscreen platform, against the simulated
// bootloader, with its lock files in a folder of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/PortHolders.h"
#include "tests/support/TestImage.h"
#include "tests/ui/ToolkitDriver.h"
#include "ui/RunWindow.h"
#include "ui/Unit1.h"

namespace {

class ToolEndsOnSignal : public ::testing::Test {
protected:
    LockFolder locks;
    std::string lockFile;
    std::string standardError = "/tmp/velko-signal-stderr-XXXXXX";
    pid_t tool = -1;

    void SetUp() override { close(mkstemp(standardError.data())); }
    void TearDown() override {
        if (tool > 0) {
            kill(tool, SIGKILL);
            waitpid(tool, nullptr, 0);
        }
        ReleasePortHandle();
        unsetenv("VELKO_COM_DIR");
        unlink(standardError.c_str());
    }

    // Starts the tool through its entry in a child process, with the ports
    // of `device`; `onStart` runs in it once its window handles events.
    void StartTool(const SimulatedDevice& device, std::function<void()> onStart) {
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
        char* real = realpath(device.PortPath().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        lockFile = locks.LockFileOf(real);
        free(real);
        std::fflush(nullptr);
        tool = fork();
        ASSERT_GE(tool, 0);
        if (tool > 0) return;
        // The child: the tool as it starts, with its own standard error; no
        // test code after.
        const int file = open(standardError.c_str(), O_WRONLY | O_TRUNC);
        dup2(file, STDERR_FILENO);
        ClearImage();
        UseTestDisplay();
        CallWhenEventsRun(std::move(onStart));
        char name[] = "velko-firmware";
        char* argv[] = {name, nullptr};
        _exit(RunWindow(1, argv));
    }

    // Waits for the tool to end; its exit status, or -1 when it did not
    // exit by itself within a minute.
    int ExitStatus() {
        int status = 0;
        const bool ended = Eventually([&] { return waitpid(tool, &status, WNOHANG) == tool; }, 60000);
        if (!ended) return -1;
        tool = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The port is free for anyone: no lock file, no flock, not exclusive;
    // this process takes it and talks to the device.
    void ExpectPortGivenBack() {
        EXPECT_FALSE(FileExists(lockFile));
        PortHandle = OpenComPort("COM1", 9600, 280);
        ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE) << LastOpenFailure();
        EXPECT_EQ(ReadVersion(PortHandle), 5);
        ReleasePortHandle();
    }
};

void ChoosePort() { ChooseItemAsUser(*Form1->ComboBox1, 0); }

void ChoosePortAndUpgrade() {
    ChoosePort();
    ClickAsUser(*Form1->Button2);
}

// Tier of ToolEndsOnSignal: window device
TEST_F(ToolEndsOnSignal, WhileItHoldsAPortItLetsGoOfItAndEndsWithZero) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        SimulatedDevice device;
        StartTool(device, ChoosePort);
        ASSERT_TRUE(Eventually([&] { return FileExists(lockFile); }, 20000)) << "the tool did not take the port";
        kill(tool, signal);
        EXPECT_EQ(ExitStatus(), 0);
        ExpectPortGivenBack();
    }
}

// Tier of ToolEndsOnSignal.DuringAnUpdateTheDeviceGetsTheWholeUpdateFirst: window device slow
TEST_F(ToolEndsOnSignal, DuringAnUpdateTheDeviceGetsTheWholeUpdateFirst) {
    const std::string kEnding = "velko-firmware: ending once the update in progress has finished\n";
    LoadBuiltInImage();
    struct Case {
        const char* moment;
        std::vector<std::string> deviceOptions;
        bool raisedByTheTool;  // else sent once the device has received a request of this command:
        uint8_t signalAfter;
    };
    const Case cases[] = {
        // The first version request goes unanswered: the handshake lasts over a second.
        {"during the handshake", {"--answer-from", "5"}, false, kCommandReadVersion},
        {"between the two stages", {}, true, 0},
        // At a quarter of the real line's speed, programming lasts some seconds.
        {"during programming", {"--baud", "38400"}, false, kCommandErase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        SimulatedDevice device(c.deviceOptions);
        if (c.raisedByTheTool) {
            // Right after the click has run the handshake: the tool waits
            // for Timer1's tick, with no handler running.
            StartTool(device, [] {
                ChoosePortAndUpgrade();
                raise(SIGTERM);
            });
        } else {
            StartTool(device, ChoosePortAndUpgrade);
            ASSERT_TRUE(Eventually([&] { return device.HasReceived(c.signalAfter); }, 20000));
            kill(tool, SIGTERM);
            // Said as the request arrives, not once the update is over: at
            // this speed the rest of the update takes seconds.
            EXPECT_TRUE(Eventually([&] { return FileText(standardError).find(kEnding) != std::string::npos; }, 20000));
            EXPECT_FALSE(device.HasReceived(kCommandFinish));
        }
        EXPECT_EQ(ExitStatus(), 0);
        // The finish command came last, once, after the whole image.
        const std::vector<SimRequest> requests = device.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().command, kCommandFinish);
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const SimRequest& request) { return request.command == kCommandFinish; }),
                  1);
        ExpectPortGivenBack();
        device.Stop();
        EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
        // Once, whenever the request came; the toolkit may have its own lines.
        const std::string said = FileText(standardError);
        const size_t at = said.find(kEnding);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(kEnding, at + 1), std::string::npos) << said;
    }
}

}  // namespace
