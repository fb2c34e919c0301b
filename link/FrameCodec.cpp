#include "link/FrameCodec.h"

#include "platform/PortIo.h"

namespace {

bool NeedsEscape(uint8_t byte) { return byte == kFrameStart || byte == kFrameEnd || byte == kFrameEscape; }

bool WriteByte(HANDLE port, uint8_t byte) {
    DWORD written = 0;
    return PortWrite(port, &byte, 1, &written) != FALSE;
}

bool WriteEscaped(HANDLE port, uint8_t byte) {
    return (!NeedsEscape(byte) || WriteByte(port, kFrameEscape)) && WriteByte(port, byte);
}

// One byte of a reply: 0 with the byte, or -1 / -2.
class FrameReader {
public:
    explicit FrameReader(HANDLE port) : port_(port) {}

    int Next(uint8_t& byte) {
        if (reads_ == kMaxFrameReadBytes) return kNoReply;
        ++reads_;
        DWORD got = 0;
        if (!PortRead(port_, &byte, 1, &got)) return kLinkFailed;
        return got == 1 ? 0 : kNoReply;
    }

private:
    HANDLE port_;
    unsigned reads_ = 0;
};

}  // namespace

int SendFrame(HANDLE port, const uint8_t* data, uint16_t length) {
    if (!WriteByte(port, kFrameStart) || !WriteByte(port, kFrameStart)) return kLinkFailed;
    uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (!WriteEscaped(port, data[i])) return kLinkFailed;
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    const auto checksum = static_cast<uint8_t>(0 - sum);
    if (!WriteEscaped(port, checksum) || !WriteByte(port, kFrameEnd)) return kLinkFailed;
    return length;
}

int ReceiveFrame(HANDLE port, uint8_t* buffer, uint16_t capacity) {
    FrameReader reader(port);
    int startBytesNeeded = 2;  // 0 while inside a body
    uint16_t stored = 0;
    uint8_t sum = 0;
    for (;;) {
        uint8_t byte = 0;
        if (const int failure = reader.Next(byte)) return failure;
        if (startBytesNeeded > 0) {
            startBytesNeeded = byte == kFrameStart ? startBytesNeeded - 1 : 2;
            if (startBytesNeeded == 0) {
                stored = 0;
                // A fresh sum with every body: bytes of an abandoned body
                // must not spoil the checksum of the frame that follows.
                sum = 0;
            }
            continue;
        }
        if (byte == kFrameEnd) return sum == 0 ? stored : kBadChecksum;
        if (byte == kFrameStart) {
            startBytesNeeded = 1;
            continue;
        }
        if (byte == kFrameEscape) {
            if (const int failure = reader.Next(byte)) return failure;
        }
        if (stored == capacity) return kReplyTooLong;
        buffer[stored++] = byte;
        sum = static_cast<uint8_t>(sum + byte);
    }
}
