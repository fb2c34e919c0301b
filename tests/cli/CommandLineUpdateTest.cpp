// The tool's program from the command line, as a script runs it, against
// simulated bootloaders on pseudo-terminals: what the devices receive, what
// is printed, and the exit status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "image/BuiltInImage.h"
#include "image/ImageTable.h"
#include "image/Sha256.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "platform/posix/PortLocks.h"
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
// besides (in place of the variables of those names), in a process group of
// its own as a terminal's foreground job; `meanwhile` runs while it does.
// Waits for the tool to end. `prepare` runs in the tool's process before it
// starts (a process limit, another user).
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
    const auto overridden = [&](const std::string& variable) {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        return name.rfind("VELKO_", 0) == 0 ||
               std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& given) { return given.rfind(name, 0) == 0; });
    };
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!overridden(*variable)) variables.push_back(*variable);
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

// The fields of one JSON object: strings unquoted, numbers, null and
// objects as written (an object's own fields by JsonFields again). Empty when
// the line is no such object.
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
        } else if (line[at] == '{') {
            // To its closing brace, over strings that may hold braces.
            const size_t begin = at;
            for (int depth = 0; at < line.size(); ++at) {
                if (line[at] == '"') {
                    std::string skipped;
                    if (!text(skipped)) return {};
                    --at;
                } else if (line[at] == '{') {
                    ++depth;
                } else if (line[at] == '}' && --depth == 0) {
                    break;
                }
            }
            if (at == line.size()) return {};
            value = line.substr(begin, ++at - begin);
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

// The text with each line that the tool broke to fit the width joined again.
std::string Unwrapped(std::string text) {
    for (size_t at; (at = text.find("\n  ")) != std::string::npos;) text.replace(at, 3, " ");
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The SHA-256 of the write requests a device received, in the order they
// came, a retry counted once: what the tool calls the image's name, found
// from the device's side.
std::string DigestOfWrites(const SimulatedDevice& device) {
    Sha256 hash;
    std::vector<uint8_t> previous;
    for (const SimRequest& request : device.Requests()) {
        if (request.command != kCommandWriteProgram && request.command != kCommandWriteEeprom) continue;
        if (request.bytes == previous) continue;
        hash.Add(request.bytes.data(), request.bytes.size());
        previous = request.bytes;
    }
    return HexDigest(hash.Finish());
}

// The SHA-256 of a file's bytes.
std::string FileDigest(const std::string& text) {
    Sha256 hash;
    hash.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return HexDigest(hash.Finish());
}

// The same for the built-in image, from what the write passes should send
// for it (tests/support's own walk of the table, not the tool's).
std::string BuiltInDigest() {
    ClearImage();
    LoadImageFromMemo(BuiltInImageLines{});
    Sha256 hash;
    const auto add = [&](const PassPlan& plan, uint8_t command, uint8_t count) {
        for (const SentBlock& block : plan.blocks) {
            const uint8_t head[5] = {command, count, static_cast<uint8_t>(block.address),
                                     static_cast<uint8_t>(block.address >> 8),
                                     static_cast<uint8_t>(block.address >> 16)};
            hash.Add(head, sizeof head);
            hash.Add(block.bytes, sizeof block.bytes);
        }
    };
    add(PlanProgramPass(), kCommandWriteProgram, 1);
    add(PlanEepromPass(), kCommandWriteEeprom, 8);
    return HexDigest(hash.Finish());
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

// Tier of CommandLineUpdate: device
TEST_F(CommandLineUpdate, OneDeviceGetsTheWindowsUpdateAndASummary) {
    SimulatedDevice& device = AddDevice({"--log-times"});
    const ToolRun run = RunTool({"--port", "COM1"}, ComDir());
    device.Stop();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CompareWithLog(device.LogLines(), UndisturbedUpdate()), "");
    EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
    // The summary: the image by its name, then port, device, result,
    // seconds, blocks written.
    const std::vector<std::string> summary = Lines(Unwrapped(run.out));
    ASSERT_EQ(summary.size(), 2u) << run.out;
    EXPECT_EQ(summary[0], "image built-in: 975 blocks, 7800 bytes, SHA-256 " + DigestOfWrites(device));
    std::istringstream words(summary[1]);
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

// Tier of CommandLineUpdate.FailuresSayWhereAndTheStatusIsOne: device slow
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

// A port folder whose name holds a line end, a forged result, terminal
// escapes and a byte that is no UTF-8; its worker is killed in the middle of
// the update. Nothing the name says counts: the device is failed, may hold a
// partial image, and the JSON stays valid UTF-8.
TEST_F(CommandLineUpdate, AKilledWorkerIsFailedWhateverItsLinesSaid) {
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

// What a device received of a probe: the wake-up text and version requests,
// nothing else.
void ExpectOnlyAsked(const SimulatedDevice& device) {
    EXPECT_GE(device.WakeStrings(), 1);
    EXPECT_FALSE(device.Requests().empty());
    for (const SimRequest& request : device.Requests())
        EXPECT_EQ(request.command, kCommandReadVersion) << "request " << request.number;
    for (const std::string& line : device.LogLines()) EXPECT_EQ(line.rfind("IGNORED", 0), std::string::npos) << line;
}

// A probe against bootloaders that answer, and a port with no device: each
// port told with its bootloader's version and adapter, nothing erased,
// written or finished, and the exit status 0 only when every port answered.
TEST_F(CommandLineUpdate, TheProbeAsksEachBootloaderItsVersionAndWritesNothing) {
    SimulatedDevice& first = AddDevice({}, "COM1");
    SimulatedDevice& second = AddDevice({}, "COM2");
    ToolRun run = RunTool({"--probe", "-p", "COM1", "-p", "COM2", "--json", "--tag", "bench=left"}, ComDir());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::map<std::string, std::string> json = JsonFields(lines[i]);
        EXPECT_EQ(json["port"], "COM" + std::to_string(i + 1));
        EXPECT_EQ(json["result"], "answered");
        EXPECT_EQ(json["step"], "null");
        EXPECT_EQ(json["bootloaderVersion"], "0002010A");
        EXPECT_EQ(json["kind"], "pseudo-terminal");
        EXPECT_EQ(json["usbVid"], "null");
        EXPECT_EQ(json["tags"], "{\"bench\":\"left\"}");
    }

    run = RunTool({"--probe", "-p", "COM2", "-p", "COM3"}, ComDir());
    first.Stop();
    second.Stop();
    EXPECT_EQ(run.status, 1) << run.err;
    lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("COM2  " + ComDir() + "/COM2  answered         bootloader 0002010A  pseudo-terminal", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("COM3  " + ComDir() + "/COM3  port not opened  bootloader -         adapter not known  "
                             "(cannot open COM3",
                             0),
              0u)
        << lines[1];
    // Each port's lines in order; the two ports' lines as they came.
    std::vector<std::string> err = Lines(run.err);
    std::stable_sort(err.begin(), err.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, 4) < b.substr(0, 4);
    });
    EXPECT_EQ(err, (std::vector<std::string>{"COM2: handshake", "COM2: answered", "COM3: port not opened"}))
        << run.err;
    ExpectOnlyAsked(first);
    ExpectOnlyAsked(second);
}

// A probe never erases: one Ctrl+C stops it, however many rounds it would
// still wait.
TEST_F(CommandLineUpdate, OneInterruptEndsAProbe) {
    SimulatedDevice& device = AddDevice({"--silent"});
    const ToolRun run = RunTool({"--probe", "-p", "COM1", "--handshake-rounds", "100", "-j"}, ComDir(), {},
                                [&](const RunningTool& tool) {
                                    ASSERT_TRUE(Eventually([&] { return device.HasReceived(kCommandReadVersion); }, 10000));
                                    kill(-tool.pid, SIGINT);
                                });
    device.Stop();
    EXPECT_EQ(run.status, 1) << run.err;
    const std::map<std::string, std::string> json = JsonFields(Lines(run.out).at(0));
    EXPECT_EQ(json.at("result"), "failed");
    EXPECT_EQ(json.at("reason"), "stopped at an interrupt before its erase began");
    EXPECT_EQ(run.err.find("erase has begun"), std::string::npos) << run.err;
    EXPECT_LT(device.WakeStrings(), 100);
    ExpectOnlyAsked(device);
}

// Tier of CommandLineUpdate.ADeviceThatKeepsTheToolWaitingShowsEachRoundAsAsked: device slow
// Rounds waited out: a silent device takes exactly the rounds asked for,
// one that answers late is seen waiting, and an update stops at the
// handshake without an erase.
TEST_F(CommandLineUpdate, ADeviceThatKeepsTheToolWaitingShowsEachRoundAsAsked) {
    SimulatedDevice& silent = AddDevice({"--silent"}, "COM1");
    // The first round's four version requests go unanswered.
    SimulatedDevice& late = AddDevice({"--answer-from", "5"}, "COM2");
    ToolRun run = RunTool({"--probe", "-p", "COM1", "-p", "COM2", "--handshake-rounds", "3", "--json"}, ComDir());
    silent.Stop();
    late.Stop();
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> err = Lines(run.err);
    for (const char* line : {"COM1: waiting for the bootloader: round 2 of 3", "COM1: waiting for the bootloader: round 3 of 3",
                             "COM1: failed at handshake", "COM2: waiting for the bootloader: round 2 of 3", "COM2: answered"})
        EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << line << " in\n" << run.err;
    EXPECT_EQ(silent.WakeStrings(), 3);
    EXPECT_EQ(late.WakeStrings(), 2);
    ExpectOnlyAsked(silent);
    ExpectOnlyAsked(late);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(JsonFields(lines[0])["reason"], "no answer to the version request in 3 rounds of the handshake");
    EXPECT_EQ(JsonFields(lines[1])["result"], "answered");

    devices_.clear();
    SimulatedDevice& device = AddDevice({"--silent"}, "COM1");
    run = RunTool({"-p", "COM1", "--handshake-rounds", "1", "--json"}, ComDir());
    device.Stop();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(JsonFields(Lines(run.out).at(0))["step"], "handshake");
    EXPECT_EQ(device.WakeStrings(), 1);
    EXPECT_FALSE(device.HasReceived(kCommandErase));
}

TEST_F(CommandLineUpdate, AnImageFileInsteadOrBehindTheBuiltInOne) {
    const TestFolder files;
    // Ten bytes: one block of eight and one of two; at 0x0400 instead of the
    // built-in image, at 0x200008 (past the ID locations, where it has
    // nothing) behind it.
    const std::filesystem::path instead = files.Root() / "instead.hex";
    const std::filesystem::path behind = files.Root() / "behind.hex";
    std::ofstream(instead) << ":0A04000011223344556677889900AA\n:00000001FF\n";
    std::ofstream(behind) << ":020000040020DA\n:0A00080011223344556677889900F1\n:00000001FF\n";
    const auto fileBlocks = [](uint32_t address) {
        return ExpectedSteps{ProgramWriteRequest(address, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
                             ProgramWriteRequest(address + 8, {0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})};
    };
    const ExpectedSteps handshakeAndErase = Handshake() + EraseRequests();

    SimulatedDevice& first = AddDevice();
    ToolRun run = RunTool({"--port", "COM1", "--image", instead.string()}, ComDir());
    first.Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CompareWithLog(first.LogLines(), handshakeAndErase + fileBlocks(0x0400) + FinishRequest()), "");

    devices_.clear();
    SimulatedDevice& second = AddDevice();
    run = RunTool({"--port", "COM1", "--append", behind.string()}, ComDir());
    second.Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CompareWithLog(second.LogLines(), handshakeAndErase + ProgramRequests() + fileBlocks(0x200008) +
                                                    EepromRequests() + FinishRequest()),
              "");
}

TEST_F(CommandLineUpdate, AnImageThatIsNotWholeOrNotTheExpectedOneTouchesNoDevice) {
    SimulatedDevice& device = AddDevice();
    const TestFolder files;
    const std::string firmware = FileText(VELKO_FIRMWARE_HEX_PATH);
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::filesystem::path path = files.Root() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    };
    const size_t line267 = [&] {
        size_t at = 0;
        for (int i = 0; i < 266; ++i) at = firmware.find('\n', at) + 1;
        return at;
    }();
    const std::string cutShort = write("cut-short.hex", firmware.substr(0, firmware.find('\n', line267) + 1));
    const std::string cutMidRecord = write("cut-mid-record.hex", firmware.substr(0, line267 + 20));
    const std::string program = ":0404000001020304EE\n";
    const std::string end = ":00000001FF\n";
    const std::string overlapping = write("overlapping.hex", program + end);
    const std::string bootBytesOnly = write("boot\x1b[2Jbytes.hex", ":04000000FFFFFFFFFC\n" + end);
    const std::string whole = write("whole.hex", firmware);
    // Files the tool once wrote, and reported "updated", while the device
    // did not hold them as they say.
    const std::string overTheBootloader = write("over-0x0200.hex", ":0801FC00FFFFFFFF01020304F5\n" + program + end);
    const std::string forTheBootloader = write("for-the-bootloader.hex", program + ":02001000AABB89\n" + end);
    const std::string segmented = write("segmented.hex", ":02000002E0001C\n" + program + end);
    const std::string pastTheErase = write("past-0x1FFF.hex", program + ":0420000001020304D2\n" + end);
    const std::string longRecord =
        write("long-record.hex", ":C2040000" + std::string(2 * 194, '1') + "00\n" + end);
    const struct {
        Arguments arguments;
        std::string problem;
    } cases[] = {
        {{"--image", cutShort},
         "cannot use " + cutShort + " as an image: the file ends at line 267 without an end record: it is cut short"},
        {{"--image", cutMidRecord},
         "cannot use " + cutMidRecord +
             " as an image: line 267 is cut short: a record of 16 data bytes takes 43 characters, the line has 20"},
        {{"--append", whole, "--append", overlapping},
         "cannot use " + whole +
             " as an image: line 2 gives address 0x000000 again, after line 2 of the built-in "
             "image: flash would keep the AND of both values, so the device would hold neither"},
        {{"--append", overlapping},
         "cannot use " + overlapping +
             " as an image: line 1 gives address 0x000400 again, after line 66 of the "
             "built-in image: flash would keep the AND of both values, so the device would hold neither"},
        // The escape bytes of the file's name cannot reach the terminal.
        {{"--image", bootBytesOnly},
         "cannot use " + files.Root().string() +
             "/boot\\x1B[2Jbytes.hex as an image: it holds nothing an "
             "update writes to program memory (0x0200 to 0x1FFF; blocks of 0xFF alone are not written), so the update "
             "would erase the device's firmware and write nothing in its place"},
        {{"--image", overTheBootloader},
         "cannot use " + overTheBootloader +
             " as an image: line 1 gives 0x0200 to 0x0203 in a block that begins below it, at 0x01FC: the update "
             "writes no block that begins where the bootloader lives, so the device would lack them"},
        {{"--image", forTheBootloader},
         "cannot use " + forTheBootloader +
             " as an image: line 2 gives 0xAA at 0x0010, below 0x0200, where the bootloader lives: the update never "
             "writes there, and only 0xFF (nothing) may stand there"},
        {{"--image", segmented},
         "cannot use " + segmented +
             " as an image: line 1 is a record of type 02 (extended segment address): the tool places no segment or "
             "start addresses, so the device would not hold the image as the file means it"},
        {{"--image", pastTheErase},
         "cannot use " + pastTheErase +
             " as an image: line 2 gives program memory at 0x2000, beyond the area the update erases (0x0200 to "
             "0x1FFF): flash that is not erased keeps the AND of old and new, so the device would not hold it"},
        {{"--image", longRecord},
         "cannot use " + longRecord + " as an image: line 1 is longer than the 398 characters a record's line may have"},
        {{"--image", whole, "--expect-sha256", std::string(64, '0')},
         "the image's SHA-256 is " + BuiltInDigest() + " (its file's, as sha256sum gives it, is " +
             FileDigest(firmware) + "), not the " + std::string(64, '0') + " that --expect-sha256 asks for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Arguments arguments{"--port", "COM1", "--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments, ComDir());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "velko-firmware: " + c.problem + "\n");
    }
    device.Stop();
    EXPECT_TRUE(device.Requests().empty());
    EXPECT_EQ(device.WakeStrings(), 0);
}

// What sha256sum prints for a file, as a release page publishes it.
std::string Sha256sum(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> sum(popen(("sha256sum '" + path + "'").c_str(), "r"), pclose);
    char digest[65] = {};
    if (!sum || std::fread(digest, 1, 64, sum.get()) != 64) return {};
    return digest;
}

TEST_F(CommandLineUpdate, TheBuiltInImagesFileIsWrittenByteForByteAndPinnedByItsDigestOrItsFiles) {
    const std::string digest = BuiltInDigest();
    const ToolRun shown = RunTool({"--show-image", "--image", VELKO_FIRMWARE_HEX_PATH}, ComDir());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "image " VELKO_FIRMWARE_HEX_PATH ": 975 blocks, 7800 bytes, SHA-256 " + digest + "\n");

    const std::string fileDigest = Sha256sum(VELKO_FIRMWARE_HEX_PATH);
    ASSERT_EQ(fileDigest.size(), 64u);
    for (const std::string& pin : {digest, fileDigest}) {
        SCOPED_TRACE(pin == digest ? "the image's digest" : "the file's digest");
        devices_.clear();
        SimulatedDevice& device = AddDevice();
        const ToolRun run =
            RunTool({"--port", "COM1", "--image", VELKO_FIRMWARE_HEX_PATH, "--expect-sha256", pin, "--json"}, ComDir());
        device.Stop();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(CompareWithLog(device.LogLines(), UndisturbedUpdate()), "");
        EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
        // The name the tool gives is that of what the device received.
        EXPECT_EQ(DigestOfWrites(device), digest);
        const std::map<std::string, std::string> fields = JsonFields(Lines(run.out).at(0));
        EXPECT_EQ(fields.at("image"), VELKO_FIRMWARE_HEX_PATH);
        EXPECT_EQ(fields.at("imageBlocks"), "975");
        EXPECT_EQ(fields.at("imageBytes"), "7800");
        EXPECT_EQ(fields.at("sha256"), digest);
    }

    // A file behind the built-in image is not the whole image: its own
    // digest pins nothing.
    const TestFolder files;
    const std::string behind = (files.Root() / "behind.hex").string();
    std::ofstream(behind) << ":020000040020DA\n:0A00080011223344556677889900F1\n:00000001FF\n";
    const ToolRun appended = RunTool({"--show-image", "--append", behind, "--expect-sha256", Sha256sum(behind)}, ComDir());
    EXPECT_EQ(appended.status, 2);
    EXPECT_EQ(appended.err.rfind("velko-firmware: the image's SHA-256 is ", 0), 0u) << appended.err;
    EXPECT_EQ(appended.err.find("sha256sum"), std::string::npos) << appended.err;
}

TEST_F(CommandLineUpdate, AFileRewrittenOnceCheckedReachesNoDevice) {
    constexpr int kDevices = 4;
    const TestFolder files;
    const std::filesystem::path file = files.Root() / "firmware.hex";
    const std::string firmware = FileText(VELKO_FIRMWARE_HEX_PATH);
    std::ofstream(file, std::ios::binary) << firmware;
    // Another release, as whole as the first: one byte of program memory changed.
    std::string other = firmware;
    const size_t record = other.find("\n:10040000") + 1;
    other[record + 9] = other[record + 9] == '0' ? '1' : '0';

    Arguments arguments{"--json", "--image", file.string()};
    for (int i = 1; i <= kDevices; ++i) {
        AddDevice({}, "COM" + std::to_string(i));
        arguments.insert(arguments.end(), {"--port", "COM" + std::to_string(i)});
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_CLOSE_NOWRITE), 0);
    const ToolRun run = RunTool(arguments, ComDir(), {}, [&](const RunningTool&) {
        // As soon as the tool has read the file once, it becomes the other
        // release, long before a worker could read it again.
        pollfd event{watch, POLLIN, 0};
        if (poll(&event, 1, 30000) == 1) std::ofstream(file, std::ios::binary | std::ios::trunc) << other;
    });
    close(watch);
    for (auto& device : devices_) device->Stop();

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kDevices)) << run.out;
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(devices_[i]->PortName());
        EXPECT_EQ(CompareWithLog(devices_[i]->LogLines(), UndisturbedUpdate()), "");
        EXPECT_EQ(CheckDeviceMemory(devices_[i]->Memory()), "");
        EXPECT_EQ(JsonFields(lines[i])["sha256"], BuiltInDigest());
    }
}

// Tier of CommandLineUpdate.CtrlCLetsTheUpdatesUnderWayRunToTheirEnd: device slow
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
    EXPECT_NE(Unwrapped(run.err).find("the updates whose erase has begun run to their end"), std::string::npos) << run.err;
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
    // A build under a folder closed to others (/root) cannot be run so.
    if (run.status == 127) GTEST_SKIP() << "the tool cannot be run as another user from " VELKO_TOOL_PATH;
    EXPECT_EQ(run.status, 1) << run.err;
    // After the image's line, one for each device.
    const std::vector<std::string> summary = Lines(Unwrapped(run.out));
    ASSERT_EQ(summary.size(), 3u) << run.out << run.err;
    EXPECT_EQ(summary[1].rfind("COM1", 0), 0u) << summary[1];
    EXPECT_EQ(summary[2].rfind("COM2", 0), 0u) << summary[2];
    EXPECT_NE(run.out.find("not started"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the update could not be started"), std::string::npos) << run.out;
}

// A first Ctrl+C (to the terminal's whole foreground group, the workers
// too) before a device's erase has begun: its update stops at once, and
// its record says the device is untouched.
TEST_F(CommandLineUpdate, AFirstInterruptBeforeTheEraseStopsTheUpdateUntouched) {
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
TEST_F(CommandLineUpdate, AToolKilledMidUpdateStillLeavesATrueRecord) {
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

// How much it says: -v the conversation on standard error, each line after
// its port for several devices; -q nothing there; --trace into a file the
// user made beforehand, which is closed to others.
TEST_F(CommandLineUpdate, VerboseQuietAndATraceFileMadeBeforehand) {
    AddDevice({}, "COM1");
    AddDevice({}, "COM2");
    const TestFolder folder;
    const std::string trace = (folder.Root() / "touched.log").string();
    std::ofstream{trace};
    ASSERT_EQ(chmod(trace.c_str(), 0644), 0);
    struct Case {
        Arguments arguments;
        std::string traceLine;  // what a line of the conversation looks like; empty for none
    };
    const Case cases[] = {
        {{"-vpCOM1"}, R"(^[0-9]+\.[0-9]{3} [<>#!] .*)"},
        {{"-vp", "COM1", "-pCOM2", "--trace", trace}, R"(^COM[12]: [0-9]+\.[0-9]{3} [<>#!] .*)"},
        {{"-q", "-pCOM1", "-pCOM2"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ToolRun run = RunTool(c.arguments, ComDir());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("COM1 "), std::string::npos) << run.out;
        if (c.traceLine.empty()) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        const std::regex traceLine(c.traceLine);
        const std::regex stepLine(R"(^COM[12]: [a-z ]+$)");
        size_t versionRequests = 0;
        for (const std::string& line : Lines(run.err)) {
            EXPECT_TRUE(std::regex_match(line, traceLine) || std::regex_match(line, stepLine)) << line;
            if (line.find("> 0F 0F 00 02 FE 04") != std::string::npos) ++versionRequests;
        }
        // The handshake's and the programming stage's, for each device.
        EXPECT_GE(versionRequests, c.arguments.size() > 1 ? 4u : 2u) << run.err;
    }
    EXPECT_NE(FileText(trace).find(" COM2 > 0F 0F "), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(trace.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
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

TEST_F(CommandLineUpdate, ThePortListNamesEveryPortAndWhatEachNameStandsFor) {
    const SimulatedDevice& device = AddDevice({}, "COM3");
    const std::string pty = std::filesystem::canonical(device.PortPath()).string();
    ToolRun run = RunTool({"--list-ports"}, ComDir());
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 13u) << run.out;
    // Every port first, a pseudo-terminal among them since a COM name stands
    // for it; then COM1 to COM11.
    EXPECT_NE(std::find(lines.begin(), lines.end() - 12, pty + "  pseudo-terminal, COM3"), lines.end() - 12) << run.out;
    EXPECT_EQ(lines[lines.size() - 12], "");
    EXPECT_EQ(lines[lines.size() - 9], "COM3   " + ComDir() + "/COM3 \xE2\x80\x94 pseudo-terminal");
    EXPECT_EQ(lines.back(), "COM11  " + ComDir() + "/COM11 \xE2\x80\x94 no device");

    // As JSON, one object per port, every one whole, in the records' keys.
    run = RunTool({"-l", "-j"}, ComDir());
    EXPECT_EQ(run.status, 0);
    lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    size_t ptys = 0;
    for (const std::string& line : lines) {
        std::map<std::string, std::string> port = JsonFields(line);
        std::vector<std::string> keys;
        for (const auto& field : port) keys.push_back(field.first);
        EXPECT_EQ(keys, (std::vector<std::string>{"byId", "byPath", "com", "device", "kind", "usbManufacturer",
                                                  "usbPid", "usbProduct", "usbSerial", "usbVid"}))
            << line;
        if (port["device"] != pty) continue;
        ++ptys;
        EXPECT_EQ(port.at("com"), "COM3");
        EXPECT_EQ(port.at("kind"), "pseudo-terminal");
        EXPECT_EQ(port.at("usbVid"), "null");
    }
    EXPECT_EQ(ptys, 1u) << run.out;
}

// A device by its own path, far from VELKO_COM_DIR, or through a link of
// its own name; the options as people type them.
TEST_F(CommandLineUpdate, ADeviceByItsPathOrALinkToIt) {
    const TestFolder elsewhere;
    const std::filesystem::path link = elsewhere.Root() / "bench-left";
    for (const bool byLink : {false, true}) {
        SCOPED_TRACE(byLink ? "by a link" : "by its path");
        devices_.clear();
        SimulatedDevice& device = AddDevice();
        const std::string pty = std::filesystem::canonical(device.PortPath()).string();
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pty, link);
        const std::string port = byLink ? link.string() : pty;
        const ToolRun run =
            RunTool(byLink ? Arguments{"--port=" + port, "-j"} : Arguments{"-p", port, "--json"}, ComDir());
        device.Stop();
        EXPECT_EQ(run.status, 0) << run.err;
        const std::map<std::string, std::string> json = JsonFields(Lines(run.out).at(0));
        EXPECT_EQ(json.at("port"), port);
        EXPECT_EQ(json.at("device"), port);
        EXPECT_EQ(CompareWithLog(device.LogLines(), UndisturbedUpdate()), "");
        EXPECT_EQ(CheckDeviceMemory(device.Memory()), "");
    }
}

// The lock belongs to the device, not to the name: of two names of one
// device, one updates it and the other finds it in use.
TEST_F(CommandLineUpdate, TwoNamesOfOneDeviceShareItsLock) {
    SimulatedDevice& device = AddDevice();
    const std::string pty = std::filesystem::canonical(device.PortPath()).string();
    const ToolRun run = RunTool({"-p", pty, "-p", device.PortPath(), "-j"}, ComDir());
    device.Stop();
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    std::map<std::string, int> results;
    for (const std::string& line : lines) {
        const std::map<std::string, std::string> json = JsonFields(line);
        ++results[json.at("result")];
        if (json.at("result") == "updated") continue;
        EXPECT_EQ(json.at("step"), "port");
        EXPECT_NE(json.at("reason").find("in use by another program"), std::string::npos) << json.at("reason");
    }
    EXPECT_EQ(results, (std::map<std::string, int>{{"failed", 1}, {"updated", 1}}));
    EXPECT_EQ(CompareWithLog(device.LogLines(), UndisturbedUpdate()), "");
}

// Without a display the window ends with one line instead of aborting;
// anything but the window toolkit's own options means the command line,
// which needs none.
TEST_F(CommandLineUpdate, TheWindowWithoutADisplayEndsInOneLineAndOptionsNeedNone) {
    const Arguments noDisplay{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    // A Wayland socket that no compositor listens on, as one that ended leaves it.
    const TestFolder runtime;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (runtime.Root() / "wayland-0").string();
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const Arguments endedWayland{"DISPLAY=", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + runtime.Root().string(),
                                 "QT_QPA_PLATFORM="};
    const std::string noWindow =
        "velko-firmware: no display to show the window on; to update from a terminal, use --port (see "
        "velko-firmware --help)\n";
    struct Case {
        Arguments arguments;
        Arguments environment;
        int status;
        std::string out;  // how standard output begins
        std::string err;  // how standard error begins
    };
    const Case cases[] = {
        {{}, noDisplay, 2, "", noWindow},
        {{}, {"DISPLAY=:7777", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, 2, "", noWindow},
        {{}, endedWayland, 2, "", noWindow},
        {{"-platform", "xcb"}, noDisplay, 2, "", noWindow},
        {{"-style", "fusion", "--reverse"}, noDisplay, 2, "", noWindow},
        {{"-h"}, noDisplay, 0, "Usage: velko-firmware -p PORT", ""},
        {{"-V"}, noDisplay, 0, "velko-firmware ", ""},
        {{"-l"}, noDisplay, 0, "", ""},
        {{"-x"}, noDisplay, 2, "", "velko-firmware: unknown option -x"},
        {{"COM1"}, noDisplay, 2, "", "velko-firmware: unexpected argument \"COM1\""},
        // The toolkit's own word beside the command line's options is the window's, not -p latform.
        {{"-platform", "xcb", "-p", "COM1"}, noDisplay, 2, "", "velko-firmware: -platform is an option of the window"},
        {{"-pCOM12"}, noDisplay, 2, "", "velko-firmware: \"COM12\" is no port"},
        {{"-p", "COM12"}, noDisplay, 2, "", "velko-firmware: \"COM12\" is no port"},
        {{"-p", "usb:ffff:fffe"},
         noDisplay,
         1,
         "",
         "velko-firmware: no USB adapter usb:ffff:fffe is plugged in (see --list-ports)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + testing::PrintToString(c.environment));
        const ToolRun run = RunTool(c.arguments, ComDir(), c.environment);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        if (!c.err.empty()) {
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        }
    }
    close(socket);
}

// Tier of CommandLineUpdate.ThirtyTwoDevicesAtOnceByTheirPathsEachGetTheWholeUpdate: device slow
// As many devices as a bench of USB hubs holds, each named by its path and
// every fourth through a link of its own, at the line's real speed. On a
// machine of two cores the 32 devices and 32 workers share them; nothing
// here is timed.
TEST_F(CommandLineUpdate, ThirtyTwoDevicesAtOnceByTheirPathsEachGetTheWholeUpdate) {
    constexpr int kDevices = 32;
    const TestFolder links;
    Arguments arguments{"--json"};
    std::vector<std::string> ports;
    for (int i = 1; i <= kDevices; ++i) {
        const SimulatedDevice& device = AddDevice({"--baud", "9600"}, "device" + std::to_string(i));
        std::string port = std::filesystem::canonical(device.PortPath()).string();
        if (i % 4 == 0) {
            const std::filesystem::path link = links.Root() / ("bench-" + std::to_string(i));
            std::filesystem::create_symlink(port, link);
            port = link.string();
        }
        ports.push_back(port);
        arguments.insert(arguments.end(), {"--port", port});
    }
    char trace[] = "/tmp/velko-cli-trace-XXXXXX";
    close(mkstemp(trace));
    // No folder of COM names: the paths alone lead to the devices.
    const ToolRun run = RunTool(arguments, "", {std::string("VELKO_TRACE=") + trace});
    for (auto& device : devices_) device->Stop();

    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> resultOf;
    for (const std::string& line : Lines(run.out)) {
        const std::map<std::string, std::string> json = JsonFields(line);
        ASSERT_FALSE(json.empty()) << line;
        EXPECT_EQ(json.at("device"), json.at("port"));
        resultOf[json.at("port")] = json.at("result");
    }
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(ports[i]);
        EXPECT_EQ(resultOf[ports[i]], "updated");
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
