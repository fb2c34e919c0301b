#pragma once
// An in-memory stand-in for a serial line, so that the frame codec and the
// commands can be driven byte by byte without a device: a registered channel
// gets a HANDLE that ReadFile, WriteFile and CloseHandle accept like a port.

#include <cstdint>

#include "platform/SerialServices.h"

class ByteChannel {
public:
    enum class ReadResult { Byte, NoByte, Failure };

    virtual ~ByteChannel() = default;
    // NoByte plays the part of a read time-out.
    virtual ReadResult ReadByte(uint8_t& byte) = 0;
    // False is a failed write.
    virtual bool WriteByte(uint8_t byte) = 0;
};

// The channel must outlive its registration. INVALID_HANDLE_VALUE when the
// (small) table of channels is full.
HANDLE RegisterByteChannel(ByteChannel& channel);
// Unknown handles are ignored. CloseHandle on a channel's handle does the same.
void UnregisterByteChannel(HANDLE handle);
