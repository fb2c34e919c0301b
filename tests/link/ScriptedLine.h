#pragma once
// An in-memory serial line for the codec and command tests: the test queues
// what the device sends, the line records what the tool writes, and it can
// answer each complete request frame with the next queued reply.

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/ByteChannel.h"

class ScriptedLine : public ByteChannel {
public:
    std::deque<uint8_t> input;                 // bytes the device has sent
    std::deque<std::vector<uint8_t>> replies;  // one per request end byte; empty = no reply
    std::vector<uint8_t> written;              // bytes the tool wrote
    bool failWhenEmpty = false;                // an empty line is a broken one, not a silent one
    long failWriteAt = -1;                     // the write with this index fails (0-based)
    bool babble = false;                       // endless bytes that never form a frame
    long reads = 0;

    ReadResult ReadByte(uint8_t& byte) override {
        ++reads;
        if (input.empty()) {
            if (babble) {
                byte = 'A';
                return ReadResult::Byte;
            }
            return failWhenEmpty ? ReadResult::Failure : ReadResult::NoByte;
        }
        byte = input.front();
        input.pop_front();
        return ReadResult::Byte;
    }

    // What the device sent is all there before the tool reads it.
    void DiscardInput() override { input.clear(); }

    bool WriteByte(uint8_t byte) override {
        if (failWriteAt == static_cast<long>(written.size())) return false;
        written.push_back(byte);
        const bool escaped = afterEscape_;
        afterEscape_ = !escaped && byte == 0x05;
        if (byte == 0x04 && !escaped && !replies.empty()) {
            input.insert(input.end(), replies.front().begin(), replies.front().end());
            replies.pop_front();
        }
        return true;
    }

    // Requests written so far, as the number of unescaped end bytes.
    int FramesWritten() const {
        int frames = 0;
        bool escaped = false;
        for (uint8_t byte : written) {
            if (byte == 0x04 && !escaped) ++frames;
            escaped = !escaped && byte == 0x05;
        }
        return frames;
    }

private:
    bool afterEscape_ = false;
};

// Registers a line as a HANDLE for the length of a test.
class LineHandle {
public:
    explicit LineHandle(ScriptedLine& line) : handle_(RegisterByteChannel(line)) {}
    ~LineHandle() { UnregisterByteChannel(handle_); }
    LineHandle(const LineHandle&) = delete;
    LineHandle& operator=(const LineHandle&) = delete;
    operator HANDLE() const { return handle_; }

private:
    HANDLE handle_;
};
