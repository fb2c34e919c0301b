#pragma once
// An in-memory stand-in for a serial line, so that the frame codec and the
// commands can be driven byte by byte without a device: a registered channel
// gets a HANDLE that PortRead and PortWrite (platform/PortIo.h) serve.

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
    // Drops what the far end has sent and nobody has read yet. A channel that
    // makes up its bytes only as they are read has nothing waiting.
    virtual void DiscardInput() {}
};

// The channel must outlive its registration. The handle is never 0, never
// INVALID_HANDLE_VALUE and never one a port gets; INVALID_HANDLE_VALUE when
// the (small) table of channels is full.
HANDLE RegisterByteChannel(ByteChannel& channel);
// Unknown handles are ignored.
void UnregisterByteChannel(HANDLE handle);
// The channel registered under handle, or nullptr.
ByteChannel* FindByteChannel(HANDLE handle);
