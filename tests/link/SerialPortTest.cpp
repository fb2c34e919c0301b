// Opening a port for the bootloader line, on a real pseudo-terminal.

#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include "tests/platform/PseudoTerminal.h"
#include "tests/support/UpdateFacts.h"

namespace {

TEST(OpenComPort, APortThatRefusesTheSettingsIsReleased) {
    ComDir dir;
    Pty pty;
    dir.Link("COM1", pty.SlavePath());
    EXPECT_EQ(OpenComPort("COM1", 12345, kReadTimeoutMs), INVALID_HANDLE_VALUE);
    const HANDLE port = OpenComPort("COM1", kLineBaud, kReadTimeoutMs);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

}  // namespace
