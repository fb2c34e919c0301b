// Opening a port for the bootloader line, on a real pseudo-terminal.

#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include "tests/platform/PseudoTerminal.h"

namespace {

TEST(OpenComPort, APortThatRefusesTheSettingsIsReleased) {
    ComDir dir;
    Pty pty;
    dir.Link("COM1", pty.SlavePath());
    EXPECT_EQ(OpenComPort("COM1", 12345, 280), INVALID_HANDLE_VALUE);
    const HANDLE port = OpenComPort("COM1", 9600, 280);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

}  // namespace
