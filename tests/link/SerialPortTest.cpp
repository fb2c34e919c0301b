// Opening a port for the bootloader line, on a real pseudo-terminal.

#include "link/SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "link/BootloaderCommands.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/UpdateFacts.h"

namespace {

// Tier of OpenComPort: device
TEST(OpenComPort, APortThatRefusesTheSettingsIsReleased) {
    ComDir dir;
    Pty pty;
    dir.Link("COM1", pty.SlavePath());
    EXPECT_EQ(OpenComPort("COM1", 12345, kReadTimeoutMs), INVALID_HANDLE_VALUE);
    const HANDLE port = OpenComPort("COM1", kLineBaud, kReadTimeoutMs);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

// A device that stops taking bytes (its buffers full) fails the write that
// waits for it once the write time-out has passed, and the command fails at
// once (-1), with no further attempt, as after any failed write.
TEST(OpenComPort, AWriteToALineThatTakesNothingFailsWithinTheWriteTimeOut) {
    ComDir dir;
    Pty pty;
    dir.Link("COM1", pty.SlavePath());
    // A second opening of the line, to fill it with bytes the far end never reads.
    const int filler = open(pty.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const HANDLE port = OpenComPort("COM1", kLineBaud, kReadTimeoutMs);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Full once the line has taken no byte for a while: the kernel moves
    // bytes between its buffers in the background.
    const std::vector<char> block(4096, 'x');
    for (pollfd entry{filler, POLLOUT, 0}; poll(&entry, 1, 200) > 0; entry.revents = 0)
        while (write(filler, block.data(), block.size()) > 0) {}

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadVersion(port), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kWriteTimeoutMs));
    EXPECT_LT(waited, std::chrono::milliseconds(10 * kWriteTimeoutMs));
    close(filler);
    CloseHandle(port);
}

}  // namespace
