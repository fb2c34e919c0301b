// The ports the tool lists, and its probe of the bootloaders behind them,
// against simulated bootloaders on pseudo-terminals.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "link/BootloaderCommands.h"
#include "tests/cli/ToolRunner.h"
#include "tests/support/Eventually.h"

namespace {

// Tier of PortList: device
class PortList : public ToolOnPorts {};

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
TEST_F(PortList, TheProbeAsksEachBootloaderItsVersionAndWritesNothing) {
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
TEST_F(PortList, OneInterruptEndsAProbe) {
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

// Tier of PortList.ADeviceThatKeepsTheToolWaitingShowsEachRoundAsAsked: device slow
// Rounds waited out: a silent device takes exactly the rounds asked for,
// one that answers late is seen waiting, and an update stops at the
// handshake without an erase.
TEST_F(PortList, ADeviceThatKeepsTheToolWaitingShowsEachRoundAsAsked) {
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

TEST_F(PortList, ThePortListNamesEveryPortAndWhatEachNameStandsFor) {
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

}  // namespace
