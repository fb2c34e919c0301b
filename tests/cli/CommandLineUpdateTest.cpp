// The tool's program from the command line, as a script runs it, against
// simulated bootloaders on pseudo-terminals: what the devices receive, what
// is printed, and the exit status.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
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
#include "platform/PrintableText.h"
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

// The tool with `arguments`, its ports in `comDir`, and `environment`
// besides, in a process group of its own as a terminal's foreground job;
// `meanwhile` runs while it does, given the tool's process id. Waits for
// the tool to end.
ToolRun RunTool(const Arguments& arguments, const std::string& comDir, const Arguments& environment = {},
                const std::function<void(pid_t)>& meanwhile = {}) {
    char outPath[] = "/tmp/velko-cli-out-XXXXXX";
    char errPath[] = "/tmp/velko-cli-err-XXXXXX";
    const int out = mkstemp(outPath);
    const int err = mkstemp(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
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
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    ToolRun run;
    if (posix_spawn(&pid, VELKO_TOOL_PATH, &actions, &attributes, argv.data(), envp.data()) == 0) {
        if (meanwhile) meanwhile(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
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
        const char* reason;  // a part of it
        const char* state;
    };
    const Case cases[] = {
        {"a silent device", {"--silent"}, "handshake", "no answer to the version request", "not touched"},
        {"a device that goes away while written",
         {"--hangup-after", "2:10"},
         "program",
         "the port failed during the program-memory write of block 10 of ",
         "erased and partly written: update it again"},
        {"a device whose erase fails",
         {"--fail-erase", "3:1"},
         "erase",
         "no valid reply to the erase command 1 of 120 at 0x0200 after 4 attempts",
         "partly erased: update it again"},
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
        EXPECT_NE(json.at("reason").find(c.reason), std::string::npos) << json.at("reason");
        EXPECT_EQ(json.at("state"), c.state);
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

// Another program that holds the port may be named anything: its name
// reaches the terminal written out, and the reason is told once, in the
// summary, not on standard error besides.
TEST_F(CommandLineUpdate, AHostileProcessNameInALockIsWrittenOutAndToldOnce) {
    AddDevice();
    setenv("VELKO_COM_DIR", ComDir().c_str(), 1);
    char ownName[16] = {};
    prctl(PR_GET_NAME, ownName);
    prctl(PR_SET_NAME, "\x1b]2;pwned\x07\x1b[2J");
    PortHandle = OpenComPort("COM1", 9600, 280);  // this process has it, under that name
    const ToolRun run = RunTool({"--port", "COM1"}, ComDir());
    prctl(PR_SET_NAME, ownName);
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    ReleasePortHandle();
    unsetenv("VELKO_COM_DIR");

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("(\\x1B]2;pwned\\x07\\x1B[2J) holds its lock"), std::string::npos) << run.out;
    EXPECT_EQ(Lines(run.err), std::vector<std::string>{"COM1: port not opened"});
}

// The processes of the tool's process group that `tool` started.
std::vector<pid_t> ChildrenOf(pid_t tool) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == tool) children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

// A port folder whose name holds a line end, a forged result, terminal
// escapes and a byte that is no UTF-8; its worker is killed in the middle of
// the update. Nothing the name says counts: the device is failed, may hold a
// partial image, and the JSON stays valid UTF-8.
TEST_F(CommandLineUpdate, AKilledWorkerIsFailedWhateverItsLinesSaid) {
    SimulatedDevice& device = AddDevice({"--baud", "9600"});
    const std::string hostile = ComDir() + "/p\x1b[2J\xff\nresult updated - 9.9 975 7800\nresult updated  9.9 975 7800  ";
    std::filesystem::create_directories(hostile);
    std::filesystem::create_symlink(device.PortPath(), hostile + "/COM1");
    const ToolRun run = RunTool({"--port", "COM1", "--json"}, hostile, {}, [&](pid_t tool) {
        ASSERT_TRUE(Eventually([&] { return device.HasReceived(kCommandWriteProgram); }, 60000));
        for (const pid_t worker : ChildrenOf(tool)) kill(worker, SIGKILL);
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
    EXPECT_NE(json.at("reason").find("ended without a result"), std::string::npos) << json.at("reason");
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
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
    const ToolRun run = RunTool({"--port", "COM1", "--port", "COM2"}, ComDir(), {}, [&](pid_t tool) {
        // Once both devices are being erased, as the terminal does with a
        // Ctrl+C: every process of the foreground job gets SIGINT.
        Eventually([&] { return first.HasReceived(kCommandErase) && second.HasReceived(kCommandErase); }, 60000);
        kill(-tool, SIGINT);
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
