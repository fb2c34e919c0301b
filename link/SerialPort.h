#pragma once
// The serial port that carries all traffic to the bootloader.

#include <cstdint>

#include "platform/SerialServices.h"

// The port opened last: 0 before any choice, INVALID_HANDLE_VALUE after a
// failed open.
extern HANDLE PortHandle;

// Opens and configures a port for the bootloader line; INVALID_HANDLE_VALUE
// on any failure.
HANDLE OpenComPort(const char* name, uint32_t baudRate, uint32_t readTimeoutMs);
