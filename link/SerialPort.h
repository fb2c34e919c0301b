#pragma once
// The serial port that carries all traffic to the bootloader.

#include <cstdint>
#include <string>

#include "platform/SerialServices.h"

// The port opened last: 0 before any choice, INVALID_HANDLE_VALUE after a
// failed open.
extern HANDLE PortHandle;

// Closes the port PortHandle holds, if it holds one, and sets it back to 0.
void ReleasePortHandle();

// Opens and configures a port for the bootloader line; INVALID_HANDLE_VALUE
// on any failure.
HANDLE OpenComPort(const char* name, uint32_t baudRate, uint32_t readTimeoutMs);

// Why the last OpenComPort that failed did so, for the user: the port's name,
// the device it stands for and the reason in words, e.g.
// "COM5 (/dev/ttyUSB0): no such device", or "/dev/ttyUSB7: no such device"
// for a port named by its path.
const std::string& LastOpenFailure();

// The baud rate OpenComPort set on this port; 0 for a handle it did not open
// (an in-memory line).
uint32_t PortBaudRate(HANDLE port);
// How many ports OpenComPort has opened: a new number is a new line, even
// where the system hands out the same handle again.
uint32_t PortOpenings();
