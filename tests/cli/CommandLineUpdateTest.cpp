// The tool's program updating devices from the command line, as a script
// runs it, against simulated bootloaders on pseudo-terminals: what the
// devices receive, what is printed, and the exit status.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "image/Sha256.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/cli/ToolRunner.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/TestFolders.h"

namespace {

class CommandLineUpdate : public ToolOnPorts {};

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
    // Set in this process so that OpenComPort finds COM1 in the test's folder. The tool does not
    // inherit it: RunTool leaves it out and gives its own.
    setenv("VELKO_COM_DIR", ComDir().c_str(), 1);
    PortHandle = OpenComPort("COM1", 9600, 280);  // this process has it
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    // COM1 is held open by the test during the whole run, and COM2 has no link in the folder, so
    // the two ports fail for different reasons. One failure must not keep the other from being
    // reported.
    const ToolRun run = RunTool({"--port", "COM1", "--port", "COM2", "--json"}, ComDir());
    ReleasePortHandle();
    unsetenv("VELKO_COM_DIR");
    device.Stop();

    EXPECT_EQ(run.status, 1);
    // The device is there and listening, so an empty list shows that the tool gave up on the port
    // before it sent anything.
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
    // one worker. The second worker cannot start, nor could a thread. The
    // user is one of this test's own, since the limit counts every process
    // of the user: another run of this test, elsewhere on the machine, must
    // not take its room.
    const uid_t user = 1000000000 + getpid();
    const ToolRun run =
        RunTool({"--port", "COM1", "--port", "COM2"}, ComDir(), {}, {}, Stream::Captured, Stream::Captured, [user] {
            const rlimit two{2, 2};
            if (setgid(user) != 0 || setuid(user) != 0) _exit(126);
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
    // COM1 leads to a real simulated device, so a request sent in spite of the error would show up
    // in its list at the end.
    SimulatedDevice& device = AddDevice();
    const TestFolder files;
    const std::filesystem::path notHex = files.Root() / "not-hex.txt";
    std::ofstream(notHex) << "not an image\n";
    // The last two cases parse without a problem and fail on the image file. They show that the
    // file is loaded before a port is touched, and that a bad file counts as a usage error, with
    // status 2 and not 1.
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
        // rfind from position 0 can match only at the start, so this asks for the tool's name as a
        // prefix.
        EXPECT_EQ(run.err.rfind("velko-firmware: ", 0), 0u) << run.err;
    }
    device.Stop();
    EXPECT_TRUE(device.Requests().empty());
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
