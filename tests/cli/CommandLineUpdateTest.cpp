// The tool's program from the command line, as a script runs it, against
// simulated bootloaders on pseudo-terminals: what the devices receive, what
// is printed, and the exit status.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "platform/posix/PortLocks.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/Eventually.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/TestFolders.h"
#include "tests/support/TestImage.h"

extern char** environ;

namespace {

using Arguments = std::vector<std::string>;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Where the tool's standard output or standard error goes besides the file
// the run captures.
enum class Stream {
    Captured,
    Closed,  // `>&-`
    Full,    // /dev/full
    Gone,    // a pipe whose reader has ended (`| head -1` after its line)
};

// The tool as it runs, for what a test does meanwhile.
struct RunningTool {
    pid_t pid;
    std::string errPath;
    std::string Err() const { return FileText(errPath); }
    // Its workers, as they are now.
    std::vector<pid_t> Workers() const {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::vector<pid_t> pids;
        for (pid_t child; children >> child;) pids.push_back(child);
        return pids;
    }
};

// The tool with `arguments`, its ports in `comDir`, and `environment`
// besides, in a process group of its own as a terminal's foreground job;
// `meanwhile` runs while it does. Waits for the tool to end. `prepare` runs
// in the tool's process before it starts (a process limit, another user).
ToolRun RunTool(const Arguments& arguments, const std::string& comDir, const Arguments& environment = {},
                const std::function<void(const RunningTool&)>& meanwhile = {}, Stream outStream = Stream::Captured,
                Stream errStream = Stream::Captured, const std::function<void()>& prepare = {}) {
    char outPath[] = "/tmp/velko-cli-out-XXXXXX";
    char errPath[] = "/tmp/velko-cli-err-XXXXXX";
    const int out = mkstemp(outPath);
    const int err = mkstemp(errPath);
    // What each stream is given.
    std::vector<int> opened;
    auto target = [&](Stream stream, int captured) {
        int ends[2];
        switch (stream) {
        case Stream::Captured: return captured;
        case Stream::Closed: return -1;
        case Stream::Full: opened.push_back(open("/dev/full", O_WRONLY | O_CLOEXEC)); return opened.back();
        case Stream::Gone:
            if (pipe2(ends, O_CLOEXEC) != 0) return -1;
            close(ends[0]);
            opened.push_back(ends[1]);
            return ends[1];
        }
        return -1;
    };
    const int outTarget = target(outStream, out);
    const int errTarget = target(errStream, err);
    Arguments words{VELKO_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Arguments variables{"VELKO_COM_DIR=" + comDir};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string(*variable).rfind("VELKO_", 0) != 0) variables.push_back(*variable);
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    ToolRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& [from, to] : {std::pair{outTarget, STDOUT_FILENO}, std::pair{errTarget, STDERR_FILENO}})
            if (from < 0)
                close(to);
            else
                dup2(from, to);
        if (prepare) prepare();
        execve(VELKO_TOOL_PATH, argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0) {
        setpgid(pid, pid);  // before the test signals the group, whichever runs first
        for (int fd : opened) close(fd);
        opened.clear();
        if (meanwhile) meanwhile({pid, errPath});
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    for (int fd : opened) close(fd);
    close(out);
    close(err);
    run.out = FileText(outPath);
    run.err = FileText(errPath);
    unlink(outPath);
    unlink(errPath);
    return run;
}

// The fields of one flat JSON object: strings unquoted, numbers and null as
// written. Empty when the line is no such object.
std::map<std::string, std::string> JsonFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    size_t at = 0;
    auto expect = [&](char c) { return at < line.size() && line[at++] == c; };
    auto text = [&](std::string& value) {
        if (!expect('"')) return false;
        for (; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && ++at < line.size()) {
                if (line[at] == 'u') {
                    value += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16));
                    at += 4;
                    continue;
                }
            }
            value += line[at];
        }
        return expect('"');
    };
    if (!expect('{')) return {};
    do {
        std::string key, value;
        if (!text(key) || !expect(':')) return {};
        if (line[at] == '"') {
            if (!text(value)) return {};
        } else {
            const size_t end = line.find_first_of(",}", at);
            if (end == std::string::npos) return {};
            value = line.substr(at, end - at);
            at = end;
        }
        fields[key] = value;
    } while (at < line.size() && line[at] == ',' && ++at);
    return expect('}') && at == line.size() ? fields : std::map<std::string, std::string>{};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CommandLineUpdate : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadBuiltInImage(), 0);
        ports_ = std::filesystem::temp_directory_path() / ("velko-cli-ports-" + std::to_string(getpid()));
        std::filesystem::create_directories(ports_);
    }
    void TearDown() override {
        devices_.clear();
        std::filesystem::remove_all(ports_);
    }

    // A simulated device, which the tool's port `name` stands for.
    SimulatedDevice& AddDevice(Arguments options = {}, const std::string& name = "COM1") {
        devices_.push_back(std::make_unique<SimulatedDevice>(options, name));
        std::filesystem::remove(ports_ / name);
        std::filesystem::create_symlink(devices_.back()->PortPath(), ports_ / name);
        return *devices_.back();
    }
    // The folder of the tool's ports.
    std::string ComDir() const { return ports_.string(); }

    std::filesystem::path ports_;
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
};

TEST_F(CommandLineUpdate, OneDeviceGetsTheWindowsUpdateAndASummary) {
    SimulatedDevice& device = AddDevice({"--log-times"});
    const ToolRun run = RunTool({"--port", "COM1"}, ComDir());
    device.Stop();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CompareWithLog(device.LogLines(), UndisturbedUpdate()), "");
    EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
    // The summary: port, device, result, seconds, blocks written.
    const std::vector<std::string> summary = Lines(run.out);
    ASSERT_EQ(summary.size(), 1u) << run.out;
    std::istringstream words(summary[0]);
    std::string port, path, result, unit, blocksWord;
    double seconds = 0;
    size_t blocks = 0;
    words >> port >> path >> result >> seconds >> unit >> blocks >> blocksWord;
    EXPECT_EQ(port, "COM1");
    EXPECT_EQ(path, ComDir() + "/COM1");
    EXPECT_EQ(result, "updated");
    EXPECT_EQ(blocks, PlanProgramPass().blocks.size() + PlanEepromPass().blocks.size());
    // Not a terminal: one line for each step of the device on standard error.
    EXPECT_EQ(Lines(run.err), (std::vector<std::string>{"COM1: handshake", "COM1: erase", "COM1: program",
                                                        "COM1: eeprom", "COM1: finish", "COM1: updated"}));

    // The programming stage follows the timer's second, counted from its
    // arming just before the first wake-up text was written.
    long long woken = 0, stage = 0;
    int versions = 0;
    for (const std::string& line : device.LogLines()) {
        std::istringstream fields(line);
        std::string event;
        long long first = 0, second = 0;
        fields >> event >> first >> second;
        if (event == "WOKEN" && woken == 0) woken = first;
        if (event == "ARRIVED" && ++versions == 2) stage = second;
    }
    EXPECT_GE(stage - woken, 1'000'000'000LL - 50'000'000LL);
}

TEST_F(CommandLineUpdate, FailuresSayWhereAndTheStatusIsOne) {
    struct Case {
        const char* name;
        Arguments deviceOptions;
        const char* step;
    };
    const Case cases[] = {
        {"a silent device", {"--silent"}, "handshake"},
        {"a device that goes away while written", {"--hangup-after", "2:10"}, "program"},
        {"a device whose erase fails", {"--fail-erase", "3:1"}, "erase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices_.clear();
        SimulatedDevice& device = AddDevice(c.deviceOptions);
        const ToolRun run = RunTool({"--port", "COM1", "--json"}, ComDir());
        device.Stop();
        EXPECT_EQ(run.status, 1) << run.err;
        const std::map<std::string, std::string> json = JsonFields(Lines(run.out).at(0));
        EXPECT_EQ(json.at("result"), "failed");
        EXPECT_EQ(json.at("step"), c.step);
        EXPECT_EQ(json.at("port"), "COM1");
    }
}

TEST_F(CommandLineUpdate, APortInUseOrMissingIsNotOpenedAndSaysWhy) {
    SimulatedDevice& device = AddDevice();
    setenv("VELKO_COM_DIR", ComDir().c_str(), 1);
    PortHandle = OpenComPort("COM1", 9600, 280);  // this process has it
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    const ToolRun run = RunTool({"--port", "COM1", "--port", "COM2", "--json"}, ComDir());
    ReleasePortHandle();
    unsetenv("VELKO_COM_DIR");
    device.Stop();

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(device.Requests().empty());
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const std::map<std::string, std::string> inUse = JsonFields(lines[0]), missing = JsonFields(lines[1]);
    EXPECT_EQ(inUse.at("step"), "port");
    EXPECT_NE(inUse.at("reason").find("in use by another program"), std::string::npos) << inUse.at("reason");
    EXPECT_EQ(missing.at("port"), "COM2");
    EXPECT_EQ(missing.at("step"), "port");
    EXPECT_NE(missing.at("reason").find("no such device"), std::string::npos) << missing.at("reason");
    EXPECT_EQ(missing.at("blocks"), "0");
}

TEST_F(CommandLineUpdate, AnImageFileInsteadOrBehindTheBuiltInOne) {
    const TestFolder files;
    const std::filesystem::path file = files.Root() / "image.hex";
    // Ten bytes at 0x0400: one block of eight and one of two.
    std::ofstream(file) << ":0A04000011223344556677889900AA\n:00000001FF\n";
    const ExpectedSteps fileBlocks{ProgramWriteRequest(0x0400, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
                                   ProgramWriteRequest(0x0408, {0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})};
    const ExpectedSteps handshakeAndErase = Handshake() + EraseRequests();

    SimulatedDevice& instead = AddDevice();
    ToolRun run = RunTool({"--port", "COM1", "--image", file.string()}, ComDir());
    instead.Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CompareWithLog(instead.LogLines(), handshakeAndErase + fileBlocks + FinishRequest()), "");

    devices_.clear();
    SimulatedDevice& behind = AddDevice();
    run = RunTool({"--port", "COM1", "--append", file.string()}, ComDir());
    behind.Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CompareWithLog(behind.LogLines(),
                             handshakeAndErase + ProgramRequests() + fileBlocks + EepromRequests() + FinishRequest()),
              "");
}

TEST_F(CommandLineUpdate, CtrlCLetsTheUpdatesUnderWayRunToTheirEnd) {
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
    EXPECT_NE(run.err.find("the updates under way run to their end"), std::string::npos) << run.err;
    for (SimulatedDevice* device : {&first, &second}) {
        EXPECT_EQ(CompareWithLog(device->LogLines(), UndisturbedUpdate()), "");
        EXPECT_EQ(CheckDeviceMemory(device->Memory()), "");
    }
}

TEST_F(CommandLineUpdate, OutputThatCannotBeWrittenLeavesTheUpdatesWholeAndExitsWithThree) {
    struct Case {
        const char* what;
        Arguments options;
        Stream out, err;
    };
    const Case cases[] = {
        {"standard error read by `head -1`", {}, Stream::Captured, Stream::Gone},
        {"--json > /dev/full", {"--json"}, Stream::Full, Stream::Captured},
        {"standard output closed", {}, Stream::Closed, Stream::Captured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDevice& device = AddDevice();
        Arguments arguments{"--port", "COM1"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(arguments, ComDir(), {}, {}, c.out, c.err);
        device.Stop();
        // The tool waited for its worker, whose device holds the image.
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
        devices_.clear();
    }
    const ToolRun help = RunTool({"--help"}, ComDir(), {}, {}, Stream::Full);
    EXPECT_EQ(help.status, 3);
}

TEST_F(CommandLineUpdate, AWorkerThatCannotStartIsReportedForItsDevice) {
    if (geteuid() != 0 && getuid() != 0) GTEST_SKIP() << "the process limit is set for a user of its own, as root";
    // The tool as a user with no other processes, allowed two: itself and
    // one worker. The second worker cannot start, nor could a thread.
    const ToolRun run =
        RunTool({"--port", "COM1", "--port", "COM2"}, ComDir(), {}, {}, Stream::Captured, Stream::Captured, [] {
            const rlimit two{2, 2};
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
            setrlimit(RLIMIT_NPROC, &two);
        });
    ASSERT_NE(run.status, 126) << "cannot become another user";
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> summary = Lines(run.out);
    ASSERT_EQ(summary.size(), 2u) << run.out << run.err;
    EXPECT_EQ(summary[0].rfind("COM1", 0), 0u) << summary[0];
    EXPECT_EQ(summary[1].rfind("COM2", 0), 0u) << summary[1];
    EXPECT_NE(run.out.find("not started"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the update could not be started"), std::string::npos) << run.out;
}

TEST_F(CommandLineUpdate, AnInterruptAtAWorkersStartDoesNotEndIt) {
    SimulatedDevice& device = AddDevice();
    const ToolRun run = RunTool({"--port", "COM1"}, ComDir(), {}, [&](const RunningTool& tool) {
        // The Ctrl+C as soon as the worker exists, before it has even read
        // its options.
        ASSERT_TRUE(Eventually([&] { return !tool.Workers().empty(); }, 10000));
        kill(-tool.pid, SIGINT);
    });
    device.Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
}

TEST_F(CommandLineUpdate, WorkersAreNamedAfterTheToolAndAKilledOneIsReportedWithItsSignal) {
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

TEST_F(CommandLineUpdate, ASecondInterruptAbandonsTheUpdatesAndReleasesThePorts) {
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
            Eventually([&] { return tool.Err().find("a second Ctrl+C abandons") != std::string::npos; }, 10000));
        kill(-tool.pid, SIGINT);
    });
    first.Stop();
    second.Stop();

    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_TRUE(locked);
    for (const std::string& lockFile : lockFiles) EXPECT_FALSE(std::filesystem::exists(lockFile)) << lockFile;
    for (pid_t worker : workers) EXPECT_NE(kill(worker, 0), 0) << "worker " << worker << " still there";
    const std::vector<std::string> summary = Lines(run.out);
    ASSERT_EQ(summary.size(), 2u) << run.out;
    for (const std::string& line : summary) EXPECT_NE(line.find("partly written"), std::string::npos) << line;
    // Neither device got past the program-memory pass.
    EXPECT_FALSE(first.HasReceived(kCommandWriteEeprom));
}

TEST_F(CommandLineUpdate, ATraceSharedUnderAFileSizeLimitEndsEachPortsPart) {
    AddDevice({}, "COM1");
    AddDevice({}, "COM2");
    char trace[] = "/tmp/velko-cli-trace-XXXXXX";
    close(mkstemp(trace));
    const ToolRun run = RunTool({"--port", "COM1", "--port", "COM2"}, ComDir(), {std::string("VELKO_TRACE=") + trace},
                                {}, Stream::Captured, Stream::Captured, [] {
                                    const rlimit limit{100000, RLIM_INFINITY};
                                    setrlimit(RLIMIT_FSIZE, &limit);
                                });
    for (auto& device : devices_) device->Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    for (auto& device : devices_) EXPECT_EQ(CheckDeviceMemory(device->Memory()), "");
    std::map<std::string, std::string> lastLineOf;
    for (const std::string& line : Lines(FileText(trace))) {
        std::istringstream words(line);
        std::string time, port;
        words >> time >> port;
        lastLineOf[port] = line;
    }
    unlink(trace);
    ASSERT_EQ(lastLineOf.size(), 2u);
    for (const auto& [port, line] : lastLineOf) EXPECT_NE(line.find("! trace ends here"), std::string::npos) << line;
}

TEST_F(CommandLineUpdate, UsageErrorsTouchNoDeviceAndExitWithTwo) {
    SimulatedDevice& device = AddDevice();
    const TestFolder files;
    const std::filesystem::path notHex = files.Root() / "not-hex.txt";
    std::ofstream(notHex) << "not an image\n";
    const Arguments cases[] = {
        {"--bogus"},
        {"--json"},
        {"--port", "COM12"},
        {"--port", "COM1", "--image", "/nonexistent/image.hex"},
        {"--port", "COM1", "--append", notHex.string()},
    };
    for (const Arguments& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const ToolRun run = RunTool(arguments, ComDir());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("velko-firmware: ", 0), 0u) << run.err;
    }
    device.Stop();
    EXPECT_TRUE(device.Requests().empty());
}

TEST_F(CommandLineUpdate, ThePortListSaysWhatEachNameStandsFor) {
    AddDevice({}, "COM3");
    const ToolRun run = RunTool({"--list-ports"}, ComDir());
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 11u) << run.out;
    EXPECT_EQ(lines[2], "COM3   " + ComDir() + "/COM3 \xE2\x80\x94 pseudo-terminal");
    EXPECT_EQ(lines[10], "COM11  " + ComDir() + "/COM11 \xE2\x80\x94 no device");
}

TEST_F(CommandLineUpdate, EightDevicesAtOnceEachGetTheWholeUpdate) {
    constexpr int kDevices = 8;
    Arguments arguments{"--json"};
    for (int i = 1; i <= kDevices; ++i) {
        AddDevice({"--baud", "9600"}, "COM" + std::to_string(i));
        arguments.insert(arguments.end(), {"--port", "COM" + std::to_string(i)});
    }
    char trace[] = "/tmp/velko-cli-trace-XXXXXX";
    close(mkstemp(trace));
    const ToolRun run = RunTool(arguments, ComDir(), {std::string("VELKO_TRACE=") + trace});
    for (auto& device : devices_) device->Stop();

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kDevices)) << run.out;
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(devices_[i]->PortName());
        EXPECT_EQ(JsonFields(lines[i]).at("result"), "updated");
        EXPECT_EQ(CompareWithLog(devices_[i]->LogLines(), UndisturbedUpdate()), "");
        EXPECT_EQ(CheckDeviceMemory(devices_[i]->Memory()), "");
    }
    // One trace for all: each line carries its device's port after the time.
    std::map<std::string, int> linesOf;
    for (const std::string& line : Lines(FileText(trace))) {
        std::istringstream words(line);
        std::string time, port;
        words >> time >> port;
        ++linesOf[port];
    }
    unlink(trace);
    EXPECT_EQ(linesOf.size(), static_cast<size_t>(kDevices));
    for (const auto& [port, count] : linesOf) EXPECT_GT(count, 2000) << port;
}

}  // namespace
