// Request and reply exchanges with the simulated bootloader on a pty.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/BootloaderCommands.h"
#include "link/FrameCodec.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/ExpectedRequests.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Tests of what a reply gives wait for it far longer than the tool does, so
// that a busy machine never makes a reply late and the tool send its
// request again; tests of the time-out keep the tool's own.
constexpr uint32_t kReplyAlwaysInTimeMs = 10000;

// Opens the simulated device's port as the window would.
class OnDevice {
public:
    explicit OnDevice(std::vector<std::string> options, uint32_t readTimeoutMs = kReplyAlwaysInTimeMs)
        : device(std::move(options)) {
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
        PortHandle = OpenComPort("COM1", kLineBaud, readTimeoutMs);
    }
    ~OnDevice() {
        ReleasePortHandle();
        unsetenv("VELKO_COM_DIR");
    }
    std::vector<SimRequest> StopAndListRequests() {
        device.Stop();
        return device.Requests();
    }

    SimulatedDevice device;
};

// Tier of DeviceExchange: device
TEST(DeviceExchange, AnsweringDeviceGivesTheVersionCount) {
    OnDevice on({"--noise", "20"});
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SendWakeString(PortHandle), 14);
    EXPECT_EQ(ReadVersion(PortHandle), 5);
    EXPECT_EQ(EraseRows(PortHandle, 0x200, 64, 4), 0);
    EXPECT_EQ(SendFinish(PortHandle), 3);
    const auto requests = on.StopAndListRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].bytes, (Bytes{0x03, 0x40, 0x00, 0x02, 0x00}));
    EXPECT_EQ(on.device.WakeStrings(), 1);
}

TEST(DeviceExchange, TimeoutThenSuccessSendsTheSameRequestAgain) {
    OnDevice on({"--drop-reply", "1"}, kReadTimeoutMs);
    const auto start = Clock::now();
    EXPECT_EQ(ReadVersion(PortHandle), 5);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kReadTimeoutMs));
    on.device.Stop();
    ExpectedStep version = VersionRequest();
    version.minSends = 2;
    EXPECT_EQ(CompareWithLog(on.device.LogLines(), {version}), "");
}

// The first erase's reply comes after its attempt gave up, the retry's right
// behind it; the second erase is never carried out, and no reply left over
// from the first may acknowledge it.
TEST(DeviceExchange, AReplyThatCameLateNeverAcknowledgesTheNextRequest) {
    OnDevice on({"--late-reply", "3:1", "--late-ms", "400", "--fail-request", "3:2"}, kReadTimeoutMs);
    EXPECT_EQ(EraseRows(PortHandle, 0x200, 64, kAttemptsPerCommand), 0);
    EXPECT_EQ(EraseRows(PortHandle, 0x240, 64, kAttemptsPerCommand), kNoGoodReply);
    on.device.Stop();
    ExpectedStep first = EraseRequests()[0];
    first.minSends = 2;
    EXPECT_EQ(CompareWithLog(on.device.LogLines(), {first, SentEach({EraseRequests()[1]}, kAttemptsPerCommand)[0]}),
              "");
}

TEST(DeviceExchange, WrongChecksumOnEveryAttemptGivesMinusFiveAfterFourRequests) {
    OnDevice on({"--corrupt-reply", "1", "--corrupt-reply", "2", "--corrupt-reply", "3", "--corrupt-reply", "4"});
    EXPECT_EQ(ReadVersion(PortHandle), kNoGoodReply);
    EXPECT_EQ(on.StopAndListRequests().size(), static_cast<size_t>(kAttemptsPerCommand));
}

TEST(DeviceExchange, SilentDeviceCostsFourTimeouts) {
    OnDevice on({"--silent"}, kReadTimeoutMs);
    const auto start = Clock::now();
    EXPECT_EQ(ReadVersion(PortHandle), kNoGoodReply);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kAttemptsPerCommand * kReadTimeoutMs));
    EXPECT_EQ(on.StopAndListRequests().size(), static_cast<size_t>(kAttemptsPerCommand));
}

TEST(DeviceExchange, AReplyLongerThanTheBufferEndsAtOnce) {
    OnDevice on({"--reply-length", "300"});
    EXPECT_EQ(ReadVersion(PortHandle), kReplyTooLong);
    EXPECT_EQ(on.StopAndListRequests().size(), 1u);
}

// Program-memory blocks as long as a request carries them: a reply that
// comes at once leads the request's time on the line by a quarter of a
// second, more than a stall of the tool could make up.
std::vector<uint8_t> BlockData(uint8_t seed) {
    std::vector<uint8_t> data(kMaxBlockData - kMaxBlockData % 8);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

int WriteProgramBlocks(uint32_t address, const std::vector<uint8_t>& data) {
    const BlockRequest request{kCommandWriteProgram, static_cast<uint8_t>(data.size()), address, 8, 2,
                               kAttemptsPerCommand};
    return WriteBlock(PortHandle, request, data.data());
}

ExpectedStep ProgramBlocksRequest(uint32_t address, const std::vector<uint8_t>& data) {
    ExpectedStep step;
    step.bytes = {kCommandWriteProgram, static_cast<uint8_t>(data.size() / 8), static_cast<uint8_t>(address),
                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16)};
    step.bytes.insert(step.bytes.end(), data.begin(), data.end());
    return step;
}

// A device on its own USB port may hand on its replies a byte per USB frame:
// they trickle in as a UART's would at 9600 baud, but begin before the
// request could have crossed one. The tool must not take the line for a
// UART's and drop them as stale: with the read time-out far beyond any
// stall, each request arrives once.
TEST(DeviceExchange, RepliesTricklingInAByteAUsbFrameAreNeverDropped) {
    OnDevice on({"--byte-gap", "2"});
    ExpectedSteps expected;
    for (uint8_t k = 0; k < 4; ++k) {
        const auto data = BlockData(k);
        const uint32_t address = 0x0400 + k * 0x100u;
        EXPECT_EQ(WriteProgramBlocks(address, data), static_cast<int>(data.size())) << "write " << int{k};
        expected.push_back(ProgramBlocksRequest(address, data));
        expected.back().maxSends = 1;
    }
    on.device.Stop();
    EXPECT_EQ(CompareWithLog(on.device.LogLines(), expected), "");
}

// Tier of DeviceExchange.ALineThatShowedAUartsPaceThenAnswersFasterIsNoLongerJudgedByIt: device slow
TEST(DeviceExchange, ALineThatShowedAUartsPaceThenAnswersFasterIsNoLongerJudgedByIt) {
    // The first two replies come as late as a UART's would (a busy machine
    // can make a fast device's look so), every later one sooner: once the
    // tool has seen that, it takes them as they come. The tool's own
    // time-out, as the silences after dropped replies are what it learns
    // from; a busy machine's lawful retries stay far below one per write.
    OnDevice on({"--byte-gap", "2", "--late-reply", "1@120", "--late-reply", "2@120"}, kReadTimeoutMs);
    constexpr int kWrites = 16;
    ExpectedSteps expected;
    for (int k = 0; k < kWrites; ++k) {
        const std::vector<uint8_t> data(64, static_cast<uint8_t>(k));
        const uint32_t address = 0x0400 + k * 0x40u;
        EXPECT_EQ(WriteProgramBlocks(address, data), 64) << "write " << k;
        expected.push_back(ProgramBlocksRequest(address, data));
    }
    on.device.Stop();
    const auto log = on.device.LogLines();
    EXPECT_EQ(CompareWithLog(log, expected), "");
    EXPECT_LT(RetriesIn(log, expected), kWrites / 2);
}

// Tier of DeviceExchange.ABabblingDeviceEndsLikeASilentOne: device slow
TEST(DeviceExchange, ABabblingDeviceEndsLikeASilentOne) {
    // Each attempt gives up after 1024 bytes that form no frame, about a
    // second of text at 9600 baud, however long the read time-out.
    OnDevice on({"--babble-from", "1"});
    EXPECT_EQ(ReadVersion(PortHandle), kNoGoodReply);
    EXPECT_EQ(on.StopAndListRequests().size(), static_cast<size_t>(kAttemptsPerCommand));
}

TEST(DeviceExchange, ADeviceThatHangsUpFailsTheCommandAtOnce) {
    OnDevice on({"--hangup-after", "1"});
    const auto start = Clock::now();
    EXPECT_EQ(ReadVersion(PortHandle), kLinkFailed);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kReplyAlwaysInTimeMs / 2));
    EXPECT_EQ(SendWakeString(PortHandle), 0);
}

}  // namespace
