// Updates from the command line cut short: a Ctrl+C once and twice, and
// workers or the tool itself killed, against simulated bootloaders. What the
// devices hold afterwards, what the records and the summary say of them, and
// the ports let go.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/BootloaderCommands.h"
#include "platform/posix/PortLocks.h"
#include "platform/PrintableText.h"
#include "tests/cli/ToolRunner.h"
#include "tests/support/Eventually.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/TestFolders.h"

namespace {

// Tier of CommandLineInterrupt: device
class CommandLineInterrupt : public ToolOnPorts {};

// A port folder whose name holds a line end, a forged result, terminal
// escapes and a byte that is no UTF-8; its worker is killed in the middle of
// the update. Nothing the name says counts: the device is failed, may hold a
// partial image, and the JSON stays valid UTF-8.
TEST_F(CommandLineInterrupt, AKilledWorkerIsFailedWhateverItsLinesSaid) {
    SimulatedDevice& device = AddDevice({"--baud", "9600"});
    const std::string hostile = ComDir() + "/p\x1b[2J\xff\nresult updated - 9.9 975 7800\nresult updated  9.9 975 7800  ";
    std::filesystem::create_directories(hostile);
    std::filesystem::create_symlink(device.PortPath(), hostile + "/COM1");
    const ToolRun run = RunTool({"--port", "COM1", "--json"}, hostile, {}, [&](const RunningTool& tool) {
        ASSERT_TRUE(Eventually([&] { return device.HasReceived(kCommandWriteProgram); }, 60000));
        for (const pid_t worker : tool.Workers()) kill(worker, SIGKILL);
    });
    device.Stop();

    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    for (size_t at = 0; at < lines[0].size();) {
        const size_t length = Utf8SequenceLength(lines[0], at);
        ASSERT_NE(length, 0u) << "no UTF-8 at " << at << " of " << lines[0];
        at += length;
    }
    EXPECT_NE(lines[0].find("\\u001b[2J\\ufffd\\u000aresult updated"), std::string::npos) << lines[0];
    const std::map<std::string, std::string> json = JsonFields(lines[0]);
    EXPECT_EQ(json.at("result"), "failed");
    EXPECT_EQ(json.at("state"), "may hold a partial image: update it again");
    EXPECT_NE(json.at("reason").find("before telling its result"), std::string::npos) << json.at("reason");
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
}

// Tier of CommandLineInterrupt.CtrlCLetsTheUpdatesUnderWayRunToTheirEnd: device slow
TEST_F(CommandLineInterrupt, CtrlCLetsTheUpdatesUnderWayRunToTheirEnd) {
    SimulatedDevice& first = AddDevice({"--baud", "9600"}, "COM1");
    SimulatedDevice& second = AddDevice({"--baud", "9600"}, "COM2");
    const ToolRun run = RunTool({"--port", "COM1", "--port", "COM2"}, ComDir(), {}, [&](const RunningTool& tool) {
        // Once both devices are being erased, as the terminal does with a
        // Ctrl+C: every process of the foreground job gets SIGINT.
        Eventually([&] { return first.HasReceived(kCommandErase) && second.HasReceived(kCommandErase); }, 60000);
        kill(-tool.pid, SIGINT);
    });
    first.Stop();
    second.Stop();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Unwrapped(run.err).find("the updates whose erase has begun run to their end"), std::string::npos) << run.err;
    for (SimulatedDevice* device : {&first, &second}) {
        EXPECT_EQ(CompareWithLog(device->LogLines(), UndisturbedUpdate()), "");
        EXPECT_EQ(CheckDeviceMemory(device->Memory()), "");
    }
}

// A first Ctrl+C (to the terminal's whole foreground group, the workers
// too) before a device's erase has begun: its update stops at once, and
// its record says the device is untouched.
TEST_F(CommandLineInterrupt, AFirstInterruptBeforeTheEraseStopsTheUpdateUntouched) {
    struct Case {
        const char* when;
        Arguments device;
        std::function<bool(const SimulatedDevice&)> interruptOnce;
    };
    const Case cases[] = {
        // Before the worker has even read its options.
        {"at the worker's start", {}, {}},
        // A device that does not answer: twenty rounds of handshake are not
        // waited out.
        {"in the handshake", {"--silent"}, [](const SimulatedDevice& d) { return d.HasReceived(kCommandReadVersion); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        SimulatedDevice& device = AddDevice(c.device);
        const std::string log = ports_ / "log";
        const ToolRun run = RunTool({"--port", "COM1", "--log", log}, ComDir(), {}, [&](const RunningTool& tool) {
            ASSERT_TRUE(Eventually([&] { return !tool.Workers().empty(); }, 10000));
            if (c.interruptOnce) {
                ASSERT_TRUE(Eventually([&] { return c.interruptOnce(device); }, 10000));
            }
            kill(-tool.pid, SIGINT);
        });
        device.Stop();
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(device.HasReceived(kCommandErase));
        const std::vector<std::string> records = Lines(FileText(log));
        ASSERT_EQ(records.size(), 1u) << FileText(log);
        const std::map<std::string, std::string> fields = JsonFields(records[0]);
        EXPECT_EQ(fields.at("result"), "failed");
        EXPECT_EQ(fields.at("reason"), "stopped at an interrupt before its erase began") << records[0];
        EXPECT_EQ(fields.at("state"), "not touched");
        std::filesystem::remove(log);
        devices_.clear();
    }
}

// The tool killed outright: its worker carries on, and since nobody else
// can, it keeps the update's record itself; also when the tool is killed
// after the update ended and before it kept the record.
TEST_F(CommandLineInterrupt, AToolKilledMidUpdateStillLeavesATrueRecord) {
    const char* const moments[] = {"mid-update", "once the device is done"};
    for (const std::string moment : moments) {
        SCOPED_TRACE(moment);
        SimulatedDevice& device = AddDevice({"--baud", "230400"});
        const std::string lockFile = LockFilePathFor(device.PortPath().c_str());
        const std::string log = ports_ / "log";
        const ToolRun run = RunTool({"--port", "COM1", "--log", log}, ComDir(), {}, [&](const RunningTool& tool) {
            ASSERT_TRUE(Eventually([&] { return device.HasReceived(kCommandErase); }, 60000));
            if (moment != "mid-update") {
                // The tool hears nothing more; the worker lets go of its port
                // just before it tells its result.
                kill(tool.pid, SIGSTOP);
                ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(lockFile); }, 120000));
            }
            kill(tool.pid, SIGKILL);
        });
        EXPECT_EQ(run.status, 128 + SIGKILL);
        ASSERT_TRUE(Eventually([&] { return !Lines(FileText(log)).empty(); }, 120000)) << "no record";
        device.Stop();
        EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
        const std::vector<std::string> records = Lines(FileText(log));
        ASSERT_EQ(records.size(), 1u);
        const std::map<std::string, std::string> fields = JsonFields(records[0]);
        EXPECT_EQ(fields.at("result"), "updated") << records[0];
        EXPECT_EQ(fields.at("state"), "holds the image");
        EXPECT_EQ(fields.at("blocks"), "975");
        EXPECT_EQ(fields.at("bootloaderVersion"), "0002010A");
        EXPECT_EQ(fields.at("sha256"), BuiltInDigest());
        EXPECT_EQ(fields.at("image"), "built-in");
        std::filesystem::remove(log);
        devices_.clear();
    }
}

TEST_F(CommandLineInterrupt, WorkersAreNamedAfterTheToolAndAKilledOneIsReportedWithItsSignal) {
    SimulatedDevice& device = AddDevice({"--baud", "9600"});
    std::string workerName;
    const ToolRun run = RunTool({"--port", "COM1", "--json"}, ComDir(), {}, [&](const RunningTool& tool) {
        ASSERT_TRUE(Eventually([&] { return device.HasReceived(kCommandErase); }, 60000));
        const std::vector<pid_t> workers = tool.Workers();
        ASSERT_EQ(workers.size(), 1u);
        // As `pgrep -x velko-firmware` and the port-in-use messages see it.
        workerName = FileText("/proc/" + std::to_string(workers[0]) + "/comm");
        kill(workers[0], SIGKILL);
    });
    device.Stop();
    EXPECT_EQ(workerName, "velko-firmware\n");
    EXPECT_EQ(run.status, 1) << run.err;
    const std::map<std::string, std::string> fields = JsonFields(Lines(run.out).at(0));
    EXPECT_EQ(fields.at("result"), "failed");
    EXPECT_NE(fields.at("reason").find("ended by signal 9"), std::string::npos) << run.out;
    EXPECT_GT(std::stod(fields.at("seconds")), 0.5) << run.out;
}

TEST_F(CommandLineInterrupt, ASecondInterruptAbandonsTheUpdatesAndReleasesThePorts) {
    SimulatedDevice& first = AddDevice({"--baud", "9600"}, "COM1");
    SimulatedDevice& second = AddDevice({"--baud", "9600"}, "COM2");
    const std::string lockFiles[] = {LockFilePathFor(first.PortPath().c_str()),
                                     LockFilePathFor(second.PortPath().c_str())};
    std::vector<pid_t> workers;
    bool locked = false;
    const ToolRun run = RunTool({"--port", "COM1", "--port", "COM2"}, ComDir(), {}, [&](const RunningTool& tool) {
        ASSERT_TRUE(
            Eventually([&] { return first.HasReceived(kCommandErase) && second.HasReceived(kCommandErase); }, 60000));
        workers = tool.Workers();
        locked = std::filesystem::exists(lockFiles[0]) && std::filesystem::exists(lockFiles[1]);
        // One worker cannot take the request: it is ended by force, and its
        // lock file removed for it.
        ASSERT_EQ(workers.size(), 2u);
        kill(workers[1], SIGSTOP);
        kill(-tool.pid, SIGINT);
        ASSERT_TRUE(
            Eventually([&] { return Unwrapped(tool.Err()).find("a second Ctrl+C abandons") != std::string::npos; }, 10000));
        kill(-tool.pid, SIGINT);
    });
    // The simulator still holds the far end of its line: exclusive mode
    // stays with such a tty unless the abandoned worker gave it back, as it
    // does at a normal end.
    const int fd = open(first.PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 1;
    EXPECT_TRUE(fd < 0 ? errno != EBUSY : ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0)
        << first.PortPath() << " left exclusive";
    if (fd >= 0) close(fd);
    first.Stop();
    second.Stop();

    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_TRUE(locked);
    for (const std::string& lockFile : lockFiles) EXPECT_FALSE(std::filesystem::exists(lockFile)) << lockFile;
    for (pid_t worker : workers) EXPECT_NE(kill(worker, 0), 0) << "worker " << worker << " still there";
    const std::vector<std::string> summary = Lines(Unwrapped(run.out));
    ASSERT_EQ(summary.size(), 3u) << run.out;
    for (size_t device = 1; device < summary.size(); ++device)
        EXPECT_NE(summary[device].find("partly written"), std::string::npos) << summary[device];
    // Neither device got past the program-memory pass.
    EXPECT_FALSE(first.HasReceived(kCommandWriteEeprom));
}

}  // namespace
