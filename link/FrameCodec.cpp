#include "link/FrameCodec.h"

#include "link/Trace.h"
#include "platform/PortIo.h"

namespace {

bool NeedsEscape(uint8_t byte) { return byte == kFrameStart || byte == kFrameEnd || byte == kFrameEscape; }

// Writes a frame one byte per call, keeping what went out for the trace.
class FrameWriter {
public:
    explicit FrameWriter(HANDLE port) : port_(port) {}

    bool Put(uint8_t byte) {
        DWORD written = 0;
        // A write that timed out succeeds with nothing written.
        if (!PortWrite(port_, &byte, 1, &written) || written != 1) return false;
        sent_.Add(byte);
        return true;
    }

    bool PutEscaped(uint8_t byte) { return (!NeedsEscape(byte) || Put(kFrameEscape)) && Put(byte); }

    int Finish(int result) {
        sent_.End();
        if (result == kLinkFailed) TraceFault("write failed");
        return result;
    }

private:
    HANDLE port_;
    TraceByteLine sent_{'>'};
};

// One byte of a reply: 0 with the byte, or -1 / -2. Keeps what came off the
// line for the trace.
class FrameReader {
public:
    explicit FrameReader(HANDLE port) : port_(port) {}

    int Next(uint8_t& byte) {
        if (reads_ == kMaxFrameReadBytes) {
            gaveUp_ = true;
            return kNoReply;
        }
        ++reads_;
        DWORD got = 0;
        if (!PortRead(port_, &byte, 1, &got)) return kLinkFailed;
        if (got != 1) return kNoReply;
        received_.Add(byte);
        return 0;
    }

    int Finish(int result) {
        received_.End();
        if (result >= 0 || !TraceEnabled) return result;
        switch (result) {
        case kLinkFailed: TraceFault("hang-up (read failed)"); break;
        case kNoReply: TraceFault(gaveUp_ ? "no frame in the bytes read" : "time-out"); break;
        case kReplyTooLong: TraceFault("reply too long"); break;
        case kBadChecksum: TraceFault("bad checksum"); break;
        default: break;
        }
        return result;
    }

private:
    HANDLE port_;
    unsigned reads_ = 0;
    bool gaveUp_ = false;  // the line talked for kMaxFrameReadBytes without a frame
    TraceByteLine received_{'<'};
};

using Clock = std::chrono::steady_clock;

int ReadFrame(FrameReader& reader, uint8_t* buffer, uint16_t capacity, Clock::time_point* frameBegan) {
    int startBytesNeeded = 2;  // 0 while inside a body
    Clock::time_point pairBegan{};
    uint16_t stored = 0;
    uint8_t sum = 0;
    for (;;) {
        uint8_t byte = 0;
        if (const int failure = reader.Next(byte)) return failure;
        if (startBytesNeeded > 0) {
            if (frameBegan != nullptr && byte == kFrameStart && startBytesNeeded == 2) pairBegan = Clock::now();
            startBytesNeeded = byte == kFrameStart ? startBytesNeeded - 1 : 2;
            if (startBytesNeeded == 0) {
                if (frameBegan != nullptr) *frameBegan = pairBegan;
                stored = 0;
                // A fresh sum with every body: bytes of an abandoned body
                // must not spoil the checksum of the frame that follows.
                sum = 0;
            }
            continue;
        }
        if (byte == kFrameEnd) return sum == 0 ? stored : kBadChecksum;
        if (byte == kFrameStart) {
            if (frameBegan != nullptr) pairBegan = Clock::now();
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

}  // namespace

int SendFrame(HANDLE port, const uint8_t* data, uint16_t length) {
    FrameWriter writer(port);
    if (!writer.Put(kFrameStart) || !writer.Put(kFrameStart)) return writer.Finish(kLinkFailed);
    uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) {
        if (!writer.PutEscaped(data[i])) return writer.Finish(kLinkFailed);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    const auto checksum = static_cast<uint8_t>(0 - sum);
    if (!writer.PutEscaped(checksum) || !writer.Put(kFrameEnd)) return writer.Finish(kLinkFailed);
    return writer.Finish(length);
}

int FrameWireLength(const uint8_t* data, uint16_t length) {
    int bytes = 3;  // the start pair and the end byte
    uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) {
        bytes += NeedsEscape(data[i]) ? 2 : 1;
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    return bytes + (NeedsEscape(static_cast<uint8_t>(0 - sum)) ? 2 : 1);
}

int ReceiveFrame(HANDLE port, uint8_t* buffer, uint16_t capacity) {
    FrameReader reader(port);
    return reader.Finish(ReadFrame(reader, buffer, capacity, nullptr));
}

int ReceiveFrame(HANDLE port, uint8_t* buffer, uint16_t capacity, Clock::time_point& frameBegan) {
    FrameReader reader(port);
    return reader.Finish(ReadFrame(reader, buffer, capacity, &frameBegan));
}
