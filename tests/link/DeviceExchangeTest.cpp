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

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const Bytes kVersionRequest = {0x00, 0x02};

// Opens the simulated device's port as the window would.
class OnDevice {
public:
    explicit OnDevice(std::vector<std::string> options) : device(std::move(options)) {
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
        PortHandle = OpenComPort("COM1", 9600, 280);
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
    OnDevice on({"--drop-reply", "1"});
    const auto start = Clock::now();
    EXPECT_EQ(ReadVersion(PortHandle), 5);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(280));
    const auto requests = on.StopAndListRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes, kVersionRequest);
    EXPECT_EQ(requests[1].bytes, kVersionRequest);
}

TEST(DeviceExchange, WrongChecksumOnEveryAttemptGivesMinusFiveAfterFourRequests) {
    OnDevice on({"--corrupt-reply", "1", "--corrupt-reply", "2", "--corrupt-reply", "3", "--corrupt-reply", "4"});
    EXPECT_EQ(ReadVersion(PortHandle), kNoGoodReply);
    EXPECT_EQ(on.StopAndListRequests().size(), 4u);
}

TEST(DeviceExchange, SilentDeviceCostsFourTimeouts) {
    OnDevice on({"--silent"});
    const auto start = Clock::now();
    EXPECT_EQ(ReadVersion(PortHandle), kNoGoodReply);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4 * 280));
    EXPECT_LT(waited, std::chrono::milliseconds(1600));
    EXPECT_EQ(on.StopAndListRequests().size(), 4u);
}

TEST(DeviceExchange, AReplyLongerThanTheBufferEndsAtOnce) {
    OnDevice on({"--reply-length", "300"});
    EXPECT_EQ(ReadVersion(PortHandle), kReplyTooLong);
    EXPECT_EQ(on.StopAndListRequests().size(), 1u);
}

TEST(DeviceExchange, ABabblingDeviceEndsLikeASilentOne) {
    OnDevice on({"--babble-from", "1"});
    const auto start = Clock::now();
    EXPECT_EQ(ReadVersion(PortHandle), kNoGoodReply);
    // Each attempt gives up after 1024 bytes, about a second of text at 9600 baud.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(on.StopAndListRequests().size(), 4u);
}

TEST(DeviceExchange, ADeviceThatHangsUpFailsTheCommandAtOnce) {
    OnDevice on({"--hangup-after", "1"});
    const auto start = Clock::now();
    EXPECT_EQ(ReadVersion(PortHandle), kLinkFailed);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(280));
    EXPECT_EQ(SendWakeString(PortHandle), 0);
}

}  // namespace
