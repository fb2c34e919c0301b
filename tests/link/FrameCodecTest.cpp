#include "link/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/link/ScriptedLine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Comparing text makes a failure show the bytes readably: {0x0F, 0x04} becomes "0F 04", and no
// bytes give an empty string.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Every worked frame, both ways: SendFrame(data) puts exactly `wire` on the
// line (FrameWireLength bytes of it), and ReceiveFrame(wire) stores the data followed by the checksum.
struct WorkedFrame {
    Bytes data;
    // The value that brings the sum of the data to 0 modulo 256: 04 + 05 + 0F + 10 is 0x28, so
    // 0xD8.
    uint8_t checksum;
    Bytes wire;
};

// The FC row has a checksum of 04, which must be escaped or it would end the frame early. The row
// without data still carries a checksum byte, 00.
const WorkedFrame kWorkedFrames[] = {
    {{0x00, 0x02}, 0xFE, {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}},
    {{0x06, 0x01, 0x00, 0x00, 0x00, 0xFF}, 0xFA, {0x0F, 0x0F, 0x06, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFA, 0x04}},
    {{0x03, 0x40, 0x00, 0x02, 0x00}, 0xBB, {0x0F, 0x0F, 0x03, 0x40, 0x00, 0x02, 0x00, 0xBB, 0x04}},
    {{0x04, 0x05, 0x0F, 0x10}, 0xD8, {0x0F, 0x0F, 0x05, 0x04, 0x05, 0x05, 0x05, 0x0F, 0x10, 0xD8, 0x04}},
    {{0xFC}, 0x04, {0x0F, 0x0F, 0xFC, 0x05, 0x04, 0x04}},
    {{}, 0x00, {0x0F, 0x0F, 0x00, 0x04}},
    // Write program memory at 0x200, one block of 01..08.
    {{0x02, 0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
     0xD7,
     {0x0F, 0x0F, 0x02, 0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x05, 0x04, 0x05, 0x05, 0x06, 0x07, 0x08, 0xD7,
      0x04}},
    // Write data EEPROM at 0x080, eight blocks of 10..17: the command byte 5 is escaped.
    {{0x05, 0x08, 0x80, 0x00, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17},
     0xD7,
     {0x0F, 0x0F, 0x05, 0x05, 0x08, 0x80, 0x00, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0xD7, 0x04}},
};

// Tier of FrameCodec: unit
TEST(FrameCodec, WorkedFramesBothWays) {
    for (const WorkedFrame& frame : kWorkedFrames) {
        ScriptedLine line;
        LineHandle port(line);
        EXPECT_EQ(SendFrame(port, frame.data.data(), static_cast<uint16_t>(frame.data.size())),
                  static_cast<int>(frame.data.size()));
        EXPECT_EQ(Hex(line.written), Hex(frame.wire));
        EXPECT_EQ(FrameWireLength(frame.data.data(), static_cast<uint16_t>(frame.data.size())),
                  static_cast<int>(frame.wire.size()));

        line.input.assign(frame.wire.begin(), frame.wire.end());
        uint8_t buffer[256] = {};
        const int stored = ReceiveFrame(port, buffer, sizeof buffer);
        Bytes expected = frame.data;
        expected.push_back(frame.checksum);
        ASSERT_EQ(stored, static_cast<int>(expected.size())) << Hex(frame.wire);
        EXPECT_EQ(Hex(Bytes(buffer, buffer + stored)), Hex(expected));
    }
}

TEST(FrameCodec, SendStopsAtTheFirstFailedWrite) {
    // This row escapes all three control values, so some of the failures fall between an escape
    // byte and the byte it protects. Failing at index 3, for example, leaves 0F 0F 05 on the line.
    const WorkedFrame& frame = kWorkedFrames[3];
    for (size_t failing = 0; failing < frame.wire.size(); ++failing) {
        ScriptedLine line;
        line.failWriteAt = static_cast<long>(failing);
        LineHandle port(line);
        EXPECT_EQ(SendFrame(port, frame.data.data(), static_cast<uint16_t>(frame.data.size())), kLinkFailed);
        // What went out stays out, and no end byte follows it.
        EXPECT_EQ(Hex(line.written), Hex(Bytes(frame.wire.begin(), frame.wire.begin() + failing)));
    }
}

struct ReceiveCase {
    const char* what;
    Bytes wire;
    // The limit given to ReceiveFrame, not the size of the real buffer, which is 256 in each case.
    // The checksum counts towards it: 00 02 FE needs 3.
    uint16_t capacity;
    int result;
    Bytes stored;             // checked when result >= 0
    bool brokenLine = false;  // the read after the wire fails instead of timing out
};

// A bare 0F inside a body abandons it and counts as the first half of a new start pair. After
// three 0F the third is such a half, the 00 behind it breaks the pair, and the receiver hunts
// again; a fourth 0F completes the pair. The checksum is judged only when the end byte arrives, so
// a wrong one without an end byte gives kNoReply and not kBadChecksum.
const ReceiveCase kReceiveCases[] = {
    {"empty body", {0x0F, 0x0F, 0x04}, 256, 0, {}},
    {"noise with single 0F before the start pair",
     {0x41, 0x0F, 0x42, 0x04, 0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04},
     256,
     3,
     {0x00, 0x02, 0xFE}},
    {"three 0F: the frame is missed, silence follows", {0x0F, 0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}, 256, kNoReply, {}},
    {"three 0F: the frame is missed, the next one is read",
     {0x0F, 0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04, 0x0F, 0x0F, 0x07, 0xF9, 0x04},
     256,
     2,
     {0x07, 0xF9}},
    {"four 0F: read normally", {0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}, 256, 3, {0x00, 0x02, 0xFE}},
    {"abandoned body restarts the store index and the sum",
     {0x0F, 0x0F, 0x11, 0x22, 0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04},
     256,
     3,
     {0x00, 0x02, 0xFE}},
    {"escaped 04 and 0F are data", {0x0F, 0x0F, 0x05, 0x04, 0x05, 0x0F, 0xED, 0x04}, 256, 3, {0x04, 0x0F, 0xED}},
    {"exactly capacity", {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}, 3, 3, {0x00, 0x02, 0xFE}},
    {"one byte over capacity", {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}, 2, kReplyTooLong, {}},
    {"capacity 0 takes only the empty body", {0x0F, 0x0F, 0x00, 0x04}, 0, kReplyTooLong, {}},
    {"wrong checksum", {0x0F, 0x0F, 0x00, 0x02, 0xFD, 0x04}, 256, kBadChecksum, {}},
    {"wrong checksum, end byte never comes", {0x0F, 0x0F, 0x00, 0x02, 0xFD}, 256, kNoReply, {}},
    {"silent line", {}, 256, kNoReply, {}},
    {"silence after an escape byte", {0x0F, 0x0F, 0x00, 0x05}, 256, kNoReply, {}},
    {"silence after one start byte", {0x0F}, 256, kNoReply, {}},
    {"broken line while hunting", {0x0F}, 256, kLinkFailed, {}, true},
    {"broken line inside the body", {0x0F, 0x0F, 0x00}, 256, kLinkFailed, {}, true},
    {"broken line after an escape byte", {0x0F, 0x0F, 0x05}, 256, kLinkFailed, {}, true},
};

TEST(FrameCodec, ReceiveStateMachine) {
    for (const ReceiveCase& c : kReceiveCases) {
        ScriptedLine line;
        line.input.assign(c.wire.begin(), c.wire.end());
        // Chooses how an empty line behaves: a failed read, which must give kLinkFailed, or a
        // time-out, which must give kNoReply.
        line.failWhenEmpty = c.brokenLine;
        LineHandle port(line);
        uint8_t buffer[256] = {};
        const int result = ReceiveFrame(port, buffer, c.capacity);
        EXPECT_EQ(result, c.result) << c.what;
        // Only a result that is not negative is a length. A mismatch has already been reported
        // above, so skipping the comparison hides nothing.
        if (result >= 0 && c.result >= 0) {
            EXPECT_EQ(Hex(Bytes(buffer, buffer + result)), Hex(c.stored)) << c.what;
        }
    }
}

TEST(FrameCodec, OverflowStopsReadingAndLeavesTheRestOnTheLine) {
    ScriptedLine line;
    // The frame is well formed, so only the capacity can stop it. 01 and 02 fill the buffer, and
    // reading ends at 03, the first byte with no room.
    line.input = {0x0F, 0x0F, 0x01, 0x02, 0x03, 0xFA, 0x04};
    LineHandle port(line);
    uint8_t buffer[2] = {};
    EXPECT_EQ(ReceiveFrame(port, buffer, sizeof buffer), kReplyTooLong);
    EXPECT_EQ(line.input.size(), 2u);  // FA 04 unread
}

// Two frames lie back to back. The first call stops at its 04 and stores only the checksum 00; had
// it read ahead, the second call would have lost its start pair.
TEST(FrameCodec, BytesAfterTheEndByteWaitForTheNextCall) {
    ScriptedLine line;
    line.input = {0x0F, 0x0F, 0x00, 0x04, 0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04};
    LineHandle port(line);
    uint8_t buffer[256] = {};
    EXPECT_EQ(ReceiveFrame(port, buffer, sizeof buffer), 1);
    EXPECT_EQ(ReceiveFrame(port, buffer, sizeof buffer), 3);
}

TEST(FrameCodec, ATalkingLineThatNeverFramesIsGivenUpOn) {
    {
        ScriptedLine line;
        line.babble = true;
        LineHandle port(line);
        uint8_t buffer[256] = {};
        EXPECT_EQ(ReceiveFrame(port, buffer, sizeof buffer), kNoReply);
        // The limit counts bytes read, noise included, and the receiver stops exactly at it.
        EXPECT_EQ(line.reads, static_cast<long>(kMaxFrameReadBytes));
    }
    // A frame whose end byte is the last byte allowed still counts; one byte
    // later it does not.
    const Bytes frame = {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04};
    // The frame is 6 bytes long. With the limit minus 6 bytes of noise its 04 is the last byte
    // allowed and 3 bytes are stored; with one more 'A' the 04 is never read and the result is
    // kNoReply.
    for (size_t noise : {kMaxFrameReadBytes - frame.size(), kMaxFrameReadBytes - frame.size() + 1}) {
        ScriptedLine line;
        line.input.assign(noise, 'A');
        line.input.insert(line.input.end(), frame.begin(), frame.end());
        LineHandle port(line);
        uint8_t buffer[256] = {};
        const int expected = noise + frame.size() <= kMaxFrameReadBytes ? 3 : kNoReply;
        EXPECT_EQ(ReceiveFrame(port, buffer, sizeof buffer), expected) << noise;
    }
}

}  // namespace
