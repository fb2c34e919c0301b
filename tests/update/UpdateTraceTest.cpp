// The trace of whole updates against the simulated bootloader: every request
// and every reply as one line, in order, with the very bytes the device
// logged; the faults of a faulty device; the port and the stages as notes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/Trace.h"
#include "platform/PortNames.h"
#include "tests/support/DeviceOnPort.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestImage.h"
#include "update/UpdateSequence.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TraceLine {
    char kind;
    std::string text;  // after the kind and its space
};

Bytes ParseHex(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    for (unsigned value; in >> std::hex >> value;) bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

// The data of a frame as it crossed the line, read apart from the tool's own
// codec: the start pair, escapes undone, the checksum checked and dropped,
// the end byte. Empty when the bytes are no single good frame.
Bytes FrameData(const Bytes& wire) {
    if (wire.size() < 4 || wire[0] != 0x0F || wire[1] != 0x0F || wire.back() != 0x04) return {};
    Bytes stored;
    for (size_t i = 2; i + 1 < wire.size(); ++i) {
        if (wire[i] == 0x05 && i + 2 < wire.size()) ++i;
        stored.push_back(wire[i]);
    }
    unsigned sum = 0;
    for (uint8_t byte : stored) sum += byte;
    if (stored.empty() || sum % 256 != 0) return {};
    stored.pop_back();
    return stored;
}

// The device's log lines of one kind ("REQ", "REPLY"), as their bytes.
std::vector<Bytes> Logged(const SimulatedDevice& device, const std::string& kind) {
    std::vector<Bytes> found;
    for (const std::string& line : device.LogLines()) {
        std::istringstream in(line);
        std::string tag, number;
        in >> tag >> number;
        if (tag != kind) continue;
        std::string rest;
        std::getline(in, rest);
        found.push_back(ParseHex(rest));
    }
    return found;
}

class UpdateTrace : public ::testing::Test {
protected:
    std::string path;

    void SetUp() override {
        ResetDisplay();
        ASSERT_EQ(LoadBuiltInImage(), 0);
        char pattern[] = "/tmp/velko-trace-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path = pattern;
        std::string error;
        ASSERT_TRUE(StartTrace(path.c_str(), error)) << error;
    }
    void TearDown() override {
        EndTrace();
        unlink(path.c_str());
    }

    // An update as the window runs it, on the device's port; the trace as written.
    std::vector<TraceLine> Update(DeviceOnPort& port) {
        BeginUpdate();
        ContinueUpdateOnTick();
        ReleasePortHandle();
        port.device.Stop();
        EndTrace();
        std::ifstream file(path);
        std::vector<TraceLine> lines;
        for (std::string line; std::getline(file, line);) {
            const size_t kind = line.find(' ') + 1;
            lines.push_back({line.at(kind), line.substr(kind + 2)});
        }
        return lines;
    }
};

std::vector<std::string> Texts(const std::vector<TraceLine>& lines, char kind) {
    std::vector<std::string> texts;
    for (const TraceLine& line : lines)
        if (line.kind == kind) texts.push_back(line.text);
    return texts;
}

// Tier of UpdateTrace: device
TEST_F(UpdateTrace, AWholeUpdateTracesEachRequestAndReplyAsTheDeviceSawThem) {
    DeviceOnPort port;
    const std::vector<TraceLine> lines = Update(port);
    const std::string label = "COM1 (" + PortDevicePath("COM1") + ")";

    EXPECT_EQ(Texts(lines, '#'), (std::vector<std::string>{"port opened " + label, "stage 0 started",
                                                           "stage 0 ended: the bootloader answered", "stage 1 started",
                                                           "stage 1 ended: succeeded", "port closed " + label}));
    EXPECT_EQ(CompareWithLog(port.device.LogLines(), UndisturbedUpdate()), "");

    // The wake-up text, then the requests as the device logged them. Within
    // a round of a stage a request is sent again only after the trace noted
    // why: a reply that missed the read time-out (a busy machine) or came
    // garbled.
    const Bytes wake(kWakeString, kWakeString + kWakeStringLength);
    std::vector<Bytes> sent, received;
    bool sentBefore = false;  // a request went out in this stage, with no fault since
    bool wakeSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TraceLine& line = lines[i];
        SCOPED_TRACE("trace line " + std::to_string(i + 1) + ": " + line.kind + " " + line.text);
        if (line.kind == '#') {
            sentBefore = false;
        } else if (line.kind == '!') {
            EXPECT_TRUE(line.text == "time-out" || line.text == "bad checksum");
            sentBefore = false;
        } else if (line.kind == '<') {
            received.push_back(FrameData(ParseHex(line.text)));
        } else if (ParseHex(line.text) == wake) {
            EXPECT_TRUE(sent.empty()) << "the wake-up text comes first";
            wakeSeen = true;
            sentBefore = false;
        } else {
            const Bytes request = FrameData(ParseHex(line.text));
            if (sentBefore) {
                EXPECT_NE(request, sent.back()) << "sent again without a fault";
            }
            sent.push_back(request);
            sentBefore = true;
        }
    }
    EXPECT_TRUE(wakeSeen);
    EXPECT_EQ(sent, Logged(port.device, "REQ"));
    // The device answered every request; the tool took the replies in the
    // order they came, one for each request that was not given up, and a
    // late one stays on the line for the next request.
    const std::vector<Bytes> replies = Logged(port.device, "REPLY");
    ASSERT_LE(received.size(), replies.size());
    EXPECT_EQ(received, std::vector<Bytes>(replies.begin(), replies.begin() + received.size()));
    EXPECT_GE(received.size() + RetriesIn(port.device.LogLines(), UndisturbedUpdate()), replies.size());
}

// Tier of UpdateTrace.AFaultyDeviceShowsItsFaults: device slow
TEST_F(UpdateTrace, AFaultyDeviceShowsItsFaults) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> faults;  // the '!' lines, in order
        std::string stage1;               // how stage 1 ended, the first words
    };
    const Case cases[] = {
        {{"--drop-reply", "2:100"}, {"time-out"}, "succeeded"},
        {{"--corrupt-reply", "3:10"}, {"bad checksum"}, "succeeded"},
    // The handshake's next round writes to a line that is gone.
#ifdef _WIN32
        // Wine shows ReadFile a line that is gone as silence; writes fail.
        {{"--hangup-after", "1"},
         {"time-out", "write failed", "write failed"},
         "failed: no answer to the version request: "},
#else
        {{"--hangup-after", "1"},
         {"hang-up (read failed)", "write failed", "write failed"},
         "failed: no answer to the version request: the port failed during the version request after the "
         "handshake"},
#endif
    };
    for (const Case& faulty : cases) {
        SCOPED_TRACE(faulty.options.front());
        std::ofstream(path, std::ios::trunc);
        std::string error;
        ASSERT_TRUE(StartTrace(path.c_str(), error)) << error;
        DeviceOnPort port(faulty.options);
        const std::vector<TraceLine> lines = Update(port);
        // The fault lines the device's fault gives, in order; before the last
        // of them, only the time-outs of replies that a busy machine made late.
        auto wanted = faulty.faults.begin();
        for (const std::string& fault : Texts(lines, '!')) {
            if (wanted == faulty.faults.end()) break;
            if (fault == *wanted)
                ++wanted;
            else
                EXPECT_EQ(fault, "time-out");
        }
        EXPECT_EQ(wanted, faulty.faults.end()) << "missing from the trace: " << *wanted;
        const std::vector<std::string> notes = Texts(lines, '#');
        EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                               [&](const std::string& note) {
                                   return note.rfind("stage 1 ended: " + faulty.stage1, 0) == 0;
                               }),
                  notes.end());
    }
}

}  // namespace
