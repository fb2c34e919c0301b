// Choosing a port, on real pseudo-terminals, with the recording display.

#include "update/PortChoice.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "platform/PortNames.h"
#include "tests/platform/PseudoTerminal.h"
#include "tests/support/RecordingDisplay.h"

namespace {

using Events = std::vector<std::string>;

const Events kOpenFailed = {"text Wrong COM Settings", "show Label1", "show Label2", "hide Button2"};
const Events kPortOpen = {"hide Label1", "hide Label2", "show Button2"};

bool HoldsPort() { return PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE; }

HANDLE OpenPlain(const char* name) {
    return CreateFileA(PortDevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

class PortChoice : public ::testing::Test {
protected:
    ComDir dir;
    Pty com1;
    Pty com2;

    void SetUp() override {
        dir.Link("COM1", com1.SlavePath());
        dir.Link("COM2", com2.SlavePath());
        dir.Link("COM12", com1.SlavePath());
        ResetDisplay();
        PortHandle = nullptr;
    }
    void TearDown() override { ReleasePortHandle(); }

    Events Choose(const char* name) {
        Display().chosenPort = name;
        Display().events.clear();
        ApplyPortChoice();
        return Display().events;
    }
};

TEST_F(PortChoice, NamesThatAreNoPortShowWrongComSettings) {
    for (const char* name : {"", "COM3", "COM12", "../x", "/dev/ttyS0", "COM1 "}) {
        EXPECT_EQ(Choose(name), kOpenFailed) << '"' << name << '"';
        EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Display().statusText, "Wrong COM Settings");
    }
}

TEST_F(PortChoice, AGoodPortShowsUpgradeAndFailureLeavesTheColourAlone) {
    EXPECT_EQ(Choose("COM1"), kPortOpen);
    EXPECT_TRUE(HoldsPort());
    EXPECT_TRUE(Display().button2Visible);

    Display().statusColour = StatusColour::Blue;
    EXPECT_EQ(Choose("COM3"), kOpenFailed);
    EXPECT_EQ(Display().statusColour, StatusColour::Blue);
    EXPECT_TRUE(Display().label1Visible);
    EXPECT_TRUE(Display().label2Visible);
    EXPECT_FALSE(Display().button2Visible);

    // From the failed state, a good choice hides the labels again.
    EXPECT_EQ(Choose("COM2"), kPortOpen);
    EXPECT_FALSE(Display().label1Visible);
    EXPECT_FALSE(Display().label2Visible);
}

TEST_F(PortChoice, ChoosingTheSamePortAgainWorksAndAnEarlierPortIsReleased) {
    EXPECT_EQ(Choose("COM1"), kPortOpen);
    EXPECT_EQ(Choose("COM1"), kPortOpen);
    EXPECT_TRUE(HoldsPort());

    EXPECT_EQ(Choose("COM2"), kPortOpen);
    const HANDLE released = OpenPlain("COM1");
    EXPECT_NE(released, INVALID_HANDLE_VALUE);
    CloseHandle(released);
}

TEST_F(PortChoice, APortHeldByAnotherProgramFails) {
    const int other = open(com1.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Choose("COM1"), kOpenFailed);
    close(other);
}

TEST_F(PortChoice, TheLineIsRaw8N1WithoutFlowControl) {
    // Start from a line set up for something else entirely.
    termios tio{};
    ASSERT_EQ(tcgetattr(com1.Master(), &tio), 0);
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    tio.c_iflag |= IXON | IXOFF | ICRNL;
    tio.c_lflag |= ICANON | ECHO;
    tio.c_oflag |= OPOST;
    cfsetspeed(&tio, B115200);
    ASSERT_EQ(tcsetattr(com1.Master(), TCSANOW, &tio), 0);

    ASSERT_EQ(Choose("COM1"), kPortOpen);
    // The master sees the line's settings as the port has them.
    ASSERT_EQ(tcgetattr(com1.Master(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(PortHandle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(PortHandle, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 280u);
}

TEST_F(PortChoice, ASilentLineTimesOutAfter280Milliseconds) {
    ASSERT_EQ(Choose("COM1"), kPortOpen);
    uint8_t byte = 0;
    DWORD count = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFile(PortHandle, &byte, 1, &count, nullptr));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(count, 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(280));
    EXPECT_LT(waited, std::chrono::milliseconds(400));
}

}  // namespace
