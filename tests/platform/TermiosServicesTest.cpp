// The serial services on real pseudo-terminals: exclusive use, read
// time-outs and a line that goes away. Timing-sensitive: runs serially.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/PortFailure.h"
#include "platform/PortNames.h"
#include "platform/SerialServices.h"
#include "tests/support/PseudoTerminal.h"

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

HANDLE OpenDevice(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// A port by its name, as the tool opens it.
HANDLE Open(const char* name) { return OpenDevice(PortDevicePath(name)); }

class PortServices : public ::testing::Test {
protected:
    ComDir dir;
    Pty pty;
    void SetUp() override { dir.Link("COM1", pty.SlavePath()); }
};

// Tier of PortServices: device
TEST_F(PortServices, APortIsForExclusiveUseUntilClosed) {
    const HANDLE first = Open("COM1");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Open("COM1"), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(first));
    const HANDLE second = Open("COM1");
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(second));
}

TEST_F(PortServices, ExclusiveUseHoldsAgainstOtherOpensEvenAsRoot) {
    const HANDLE port = Open("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Root passes TIOCEXCL; the lock still keeps a second user out.
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (other < 0) {
        EXPECT_EQ(errno, EBUSY);
    } else {
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    }
    CloseHandle(port);
}

TEST_F(PortServices, APortLockedByAnotherProgramCannotBeOpened) {
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Open("COM1"), INVALID_HANDLE_VALUE);
    close(other);
    const HANDLE port = Open("COM1");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

// A lock taken by a program that has ended, kept by a child that inherited
// its descriptor: the reason names no process by a number that may be
// another's by now.
TEST_F(PortServices, ALockWhoseTakerHasEndedNamesNoProcess) {
    int ready[2], stay[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stay), 0);
    const pid_t taker = fork();
    ASSERT_GE(taker, 0);
    if (taker == 0) {
        close(ready[0]);
        close(stay[1]);
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
        if (fork() == 0) {
            // The child keeps the lock until the test lets it go.
            char ignored;
            if (write(ready[1], "y", 1) != 1) _exit(1);
            while (read(stay[0], &ignored, 1) > 0) {}
            _exit(0);
        }
        _exit(0);
    }
    close(ready[1]);
    close(stay[0]);
    char held = 'n';
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(taker, &status, 0), taker);
    EXPECT_EQ(Open("COM1"), INVALID_HANDLE_VALUE);
    const std::string reason = DescribePortFailure();
    EXPECT_NE(reason.find("a process that has ended holds its lock"), std::string::npos) << reason;
    EXPECT_EQ(reason.find(std::to_string(taker)), std::string::npos) << reason;
    close(stay[1]);  // the child ends, and the lock with it
    close(ready[0]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HANDLE port = INVALID_HANDLE_VALUE;
    while (port == INVALID_HANDLE_VALUE && std::chrono::steady_clock::now() < until) {
        port = Open("COM1");
        if (port == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

TEST_F(PortServices, NamesThatAreNoPortFail) {
    const std::string file = dir.Path() + "/plain-file";
    std::ofstream(file) << "not a tty";
    dir.Link("COM3", file);
    dir.Link("COM12", pty.SlavePath());
    for (const char* name : {"", "COM2", "COM3", "COM12", "../x", "/dev/null"})
        EXPECT_EQ(Open(name), INVALID_HANDLE_VALUE) << '"' << name << '"';
    // Devices that are no terminal, and no device at all.
    for (const std::string& path : {file, std::string("/dev/null"), std::string(""), dir.Path()})
        EXPECT_EQ(OpenDevice(path), INVALID_HANDLE_VALUE) << '"' << path << '"';
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    unlink(file.c_str());
    // Only existing ports are opened.
    EXPECT_EQ(CreateFileA(PortDevicePath("COM1").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, 2, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

class OpenPort : public PortServices {
protected:
    HANDLE port = INVALID_HANDLE_VALUE;
    void SetUp() override {
        PortServices::SetUp();
        port = Open("COM1");
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        ASSERT_TRUE(BuildCommDCBA("9600,N,8,1", &dcb));
        ASSERT_TRUE(SetCommState(port, &dcb));
    }
    void TearDown() override { CloseHandle(port); }

    void SetReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
        timeouts.ReadIntervalTimeout = interval;
        timeouts.ReadTotalTimeoutMultiplier = multiplier;
        timeouts.ReadTotalTimeoutConstant = constant;
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    }
};

// Waits that end "at once" are told from waits that end at a time-out by
// time-outs far longer than a busy machine ever delays a process.
constexpr DWORD kLongTimeoutMs = 10000;
constexpr long kAtOnceMs = kLongTimeoutMs / 2;

// Tier of OpenPort: device
TEST_F(OpenPort, FirstByteReadReturnsWaitingByteAtOnceOrOneArrivingLater) {
    SetReadTimeouts(MAXDWORD, MAXDWORD, kLongTimeoutMs);
    ASSERT_EQ(write(pty.Master(), "ab", 2), 2);
    uint8_t bytes[4] = {};
    DWORD count = 0;
    auto start = Clock::now();
    ASSERT_TRUE(ReadFile(port, bytes, 1, &count, nullptr));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes[0], 'a');
    // Asking for more than is there returns what is there.
    ASSERT_TRUE(ReadFile(port, bytes, 4, &count, nullptr));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes[0], 'b');
    EXPECT_LT(MillisecondsSince(start), kAtOnceMs);

    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)!write(pty.Master(), "c", 1);
    });
    start = Clock::now();
    ASSERT_TRUE(ReadFile(port, bytes, 1, &count, nullptr));
    const long waited = MillisecondsSince(start);
    sender.join();
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes[0], 'c');
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, kAtOnceMs);
}

TEST_F(OpenPort, TimeoutCombinations) {
    // A time-out never ends a wait early; the bound above only tells a
    // wait that ends from one that does not.
    struct Case {
        DWORD interval, multiplier, constant;
        long atLeastMs;
    };
    const Case cases[] = {
        {MAXDWORD, 0, 0, 0},             // return at once with what is there
        {MAXDWORD, MAXDWORD, 120, 120},  // wait for a first byte
        {0, 10, 50, 90},                 // a total of 10 ms per byte plus 50
    };
    for (const Case& c : cases) {
        SetReadTimeouts(c.interval, c.multiplier, c.constant);
        uint8_t bytes[4] = {};
        DWORD count = 99;
        const auto start = Clock::now();
        EXPECT_TRUE(ReadFile(port, bytes, 4, &count, nullptr));
        const long waited = MillisecondsSince(start);
        EXPECT_EQ(count, 0u);
        EXPECT_GE(waited, c.atLeastMs) << c.constant;
        EXPECT_LT(waited, c.atLeastMs + kAtOnceMs) << c.constant;
    }
}

TEST_F(OpenPort, PurgeDropsWhatArrivedUnreadAndNothingThatComesLater) {
    SetReadTimeouts(MAXDWORD, MAXDWORD, kLongTimeoutMs);
    // One write reaches the port in one piece: once its first byte is read,
    // the rest is waiting.
    ASSERT_EQ(write(pty.Master(), "abc", 3), 3);
    uint8_t bytes[4] = {};
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(port, bytes, 1, &count, nullptr));
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    SetReadTimeouts(MAXDWORD, MAXDWORD, 120);
    EXPECT_TRUE(ReadFile(port, bytes, 4, &count, nullptr));
    EXPECT_EQ(count, 0u) << "bc was still there";

    ASSERT_EQ(write(pty.Master(), "d", 1), 1);
    SetReadTimeouts(MAXDWORD, MAXDWORD, kLongTimeoutMs);
    ASSERT_TRUE(ReadFile(port, bytes, 1, &count, nullptr));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes[0], 'd');

    EXPECT_FALSE(PurgeComm(port, 0x0001)) << "no overlapped operation to abort";
    EXPECT_FALSE(PurgeComm(INVALID_HANDLE_VALUE, PURGE_RXCLEAR));
}

TEST_F(OpenPort, AHungUpLineFailsReadsAtOnceAndWrites) {
    SetReadTimeouts(MAXDWORD, MAXDWORD, kLongTimeoutMs);
    pty.CloseMaster();
    uint8_t byte = 0;
    DWORD count = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(ReadFile(port, &byte, 1, &count, nullptr));
    EXPECT_LT(MillisecondsSince(start), kAtOnceMs);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(WriteFile(port, &byte, 1, &count, nullptr));
}

TEST_F(OpenPort, AFullLineWaitsForRoomUpToTheWriteTimeout) {
    // Far more than a pseudo-terminal holds while its far end reads nothing.
    const std::vector<uint8_t> flood(1 << 20, 0x55);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
    timeouts.WriteTotalTimeoutConstant = 100;
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    DWORD count = 0;
    auto start = Clock::now();
    EXPECT_TRUE(WriteFile(port, flood.data(), static_cast<DWORD>(flood.size()), &count, nullptr));
    EXPECT_GE(MillisecondsSince(start), 90);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, flood.size());

    // Without a time-out the write goes on as the far end makes room.
    timeouts.WriteTotalTimeoutConstant = 0;
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    const DWORD rest = static_cast<DWORD>(flood.size()) - count;
    std::thread reader([this] {
        std::vector<uint8_t> sink(4096);
        for (size_t drained = 0; drained < (1u << 20);) {
            const ssize_t n = read(pty.Master(), sink.data(), sink.size());
            if (n <= 0) break;
            drained += static_cast<size_t>(n);
        }
    });
    EXPECT_TRUE(WriteFile(port, flood.data(), rest, &count, nullptr));
    EXPECT_EQ(count, rest);
    reader.join();
}

TEST_F(OpenPort, LineSettingsReadBack) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 19200;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutX = 1;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    EXPECT_EQ(back.fOutX, 1u);
    EXPECT_EQ(back.fInX, 0u);
    EXPECT_EQ(back.fOutxCtsFlow, 0u);
    EXPECT_EQ(back.fDtrControl, DTR_CONTROL_DISABLE);

    // Settings the port cannot give are refused: values this platform has no
    // setting for, and a frame format a pty silently replaces with 8N.
    for (auto spoil : {+[](DCB& d) { d.BaudRate = 12345; }, +[](DCB& d) { d.ByteSize = 9; },
                       +[](DCB& d) { d.StopBits = ONE5STOPBITS; }, +[](DCB& d) { d.fOutxDsrFlow = 1; },
                       +[](DCB& d) { d.ByteSize = 7; }, +[](DCB& d) { d.Parity = EVENPARITY; }}) {
        DCB bad = back;
        spoil(bad);
        EXPECT_FALSE(SetCommState(port, &bad));
    }
}

// Tier of Sleep: unit
TEST(Sleep, SleepsAtLeastTheTimeAsked) {
    const auto start = Clock::now();
    Sleep(30);
    EXPECT_GE(MillisecondsSince(start), 30);
}

}  // namespace
