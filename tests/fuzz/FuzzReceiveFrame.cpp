// ReceiveFrame on an arbitrary byte stream. Input: two bytes of capacity
// (big-endian), one flag byte (bit 0: the stream's end is a failed read
// instead of a time-out), then the bytes on the line. Frames are read one
// call after another until the stream is used up, as the commands do.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "link/FrameCodec.h"
#include "platform/ByteChannel.h"
#include "tests/fuzz/Expect.h"

namespace {

// Most bytes ReceiveFrame may read in one call.
constexpr long kReadLimit = kMaxFrameReadBytes;

class StreamChannel : public ByteChannel {
public:
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
    bool endIsFailure = false;
    // Per ReceiveFrame call.
    long bytesRead = 0;
    int endsReported = 0;  // reads that found the stream used up
    bool readAfterEnd = false;
    uint8_t lastByte = 0;

    void StartCall() {
        bytesRead = 0;
        endsReported = 0;
        readAfterEnd = false;
    }

    ReadResult ReadByte(uint8_t& byte) override {
        if (endsReported > 0) readAfterEnd = true;
        if (position >= size) {
            ++endsReported;
            return endIsFailure ? ReadResult::Failure : ReadResult::NoByte;
        }
        byte = lastByte = bytes[position++];
        ++bytesRead;
        return ReadResult::Byte;
    }

    bool WriteByte(uint8_t) override { return true; }
};

StreamChannel Channel;
HANDLE ChannelHandle = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    if (ChannelHandle == nullptr) {
        ChannelHandle = RegisterByteChannel(Channel);
        Expect(ChannelHandle != INVALID_HANDLE_VALUE, "no room to register the byte channel");
    }
    const uint16_t capacity = static_cast<uint16_t>(data[0] << 8 | data[1]);
    Channel.endIsFailure = (data[2] & 1) != 0;
    Channel.bytes = data + 3;
    Channel.size = size - 3;
    Channel.position = 0;

    // Exactly capacity bytes, so that any store beyond it is caught.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    // Every call either reads a byte or ends on the stream's end, so this
    // bounds the calls; one more shows that the end is reported again.
    for (size_t call = 0; call <= Channel.size + 1; ++call) {
        Channel.StartCall();
        const int result = ReceiveFrame(ChannelHandle, buffer.get(), capacity);
        const long read = Channel.bytesRead;

        Expect(result >= -4 && result <= capacity, "result outside -4..capacity", result, capacity);
        Expect(!Channel.readAfterEnd, "read on after a time-out or a failed read", result);
        Expect(read <= kReadLimit, "more bytes read in one call than the limit", read, result);
        if (Channel.endsReported > 0)
            Expect(result == (Channel.endIsFailure ? -1 : -2),
                   "the stream's end did not give its code (-1 failed read, -2 time-out)", result);
        else
            Expect(result != -1, "-1 without a failed read", result);
        if (result == -2 && Channel.endsReported == 0)
            Expect(read == kReadLimit, "-2 with bytes still arriving and below the limit", read);
        if (result == -3)
            Expect(read >= 3L + capacity, "-3 before capacity bytes could have been stored", read, capacity);
        if (result >= 0 || result == -4)
            Expect(read >= 3 && Channel.lastByte == 0x04, "frame completed without its end byte", read,
                   Channel.lastByte);
        if (result >= 0) {
            Expect(result <= read - 3, "more bytes stored than the frame carried", result, read);
            unsigned sum = 0;
            for (int i = 0; i < result; ++i) sum += buffer[static_cast<size_t>(i)];
            Expect((sum & 0xFF) == 0, "accepted frame does not sum to 0 mod 256", sum & 0xFF);
        }
        if (Channel.endsReported > 0 && read == 0) break;
    }
    return 0;
}
