// The commands over an in-memory line: request bytes, validation, attempts.

#include "link/BootloaderCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/FrameCodec.h"
#include "tests/link/ScriptedLine.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kEmptyAck = {0x0F, 0x0F, 0x00, 0x04};  // a well-formed reply of 1 stored byte

// Builds the expected wire bytes without SendFrame, so the codec is not compared with itself. The
// start pair and the end byte go in bare, while 04, 05 and 0F between them get a 05 in front.
Bytes Frame(const Bytes& data) {
    Bytes wire = {0x0F, 0x0F};
    uint8_t sum = 0;
    auto put = [&wire](uint8_t b) {
        if (b == 0x04 || b == 0x05 || b == 0x0F) wire.push_back(0x05);
        wire.push_back(b);
    };
    for (uint8_t b : data) {
        put(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    // The checksum takes the same path as the data because it can be a control value too: data FC
    // gives checksum 04, sent as 05 04. Escape bytes are not part of the sum.
    put(static_cast<uint8_t>(0 - sum));
    wire.push_back(0x04);
    return wire;
}

class Commands : public ::testing::Test {
protected:
    // Declared before port, which is constructed from it; members are initialised in this order.
    ScriptedLine line;
    LineHandle port{line};
};

TEST_F(Commands, WorkedRequestsOnTheWire) {
    const uint8_t program[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t eeprom[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    struct Case {
        const char* what;
        std::function<int(HANDLE)> run;
        int result;
        Bytes wire;
    };
    // The wire bytes are written out in full. In the erase request 03 + 40 + 00 + 02 + 00 is 0x45,
    // so the checksum is 0x100 - 0x45 = 0xBB. Addresses go out low byte first.
    const Case cases[] = {
        {"read version", [](HANDLE p) { return ReadVersion(p); }, 1, {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}},
        {"finish",
         [](HANDLE p) { return SendFinish(p); },
         1,
         {0x0F, 0x0F, 0x06, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFA, 0x04}},
        // The one-byte reply has no second byte: the request's count is still there.
        {"erase 64 at 0x200",
         [](HANDLE p) { return EraseRows(p, 0x200, 64, 4); },
         64,
         {0x0F, 0x0F, 0x03, 0x40, 0x00, 0x02, 0x00, 0xBB, 0x04}},
        {"program memory",
         [&](HANDLE p) {
             // The values are command, data length, address, block size, unit size and attempts.
             // The second byte sent is the number of blocks, 8 / 8 = 1, not the number of bytes.
             return WriteBlock(p, {2, 8, 0x200, 8, 1, 4}, program);
         },
         8,
         {0x0F, 0x0F, 0x02, 0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x05, 0x04, 0x05, 0x05, 0x06, 0x07, 0x08, 0xD7,
          0x04}},
        {"data EEPROM",
         [&](HANDLE p) {
             // With a block size of 1 the same eight bytes count as eight blocks.
             return WriteBlock(p, {5, 8, 0x080, 1, 1, 4}, eeprom);
         },
         8,
         {0x0F, 0x0F, 0x05, 0x05, 0x08, 0x80, 0x00, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0xD7, 0x04}},
        // Only the low 24 bits of an address go out.
        {"program memory above 2^24",
         [&](HANDLE p) {
             return WriteBlock(p, {2, 8, 0x7F000200, 8, 1, 4}, program);
         },
         8,
         {0x0F, 0x0F, 0x02, 0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x05, 0x04, 0x05, 0x05, 0x06, 0x07, 0x08, 0xD7,
          0x04}},
    };
    for (const Case& c : cases) {
        // The cases share one line, so bytes left from the case before must go or they would be
        // compared or read again.
        line.written.clear();
        line.input.clear();
        line.replies = {kEmptyAck};
        EXPECT_EQ(c.run(port), c.result) << c.what;
        EXPECT_EQ(line.written, c.wire) << c.what;
    }
}

TEST_F(Commands, WriteBlockValidatesBeforeSendingAnything) {
    const uint8_t data[255] = {};
    struct Case {
        BlockRequest request;
        int result;
    };
    // Some rows break several rules and so fix the order of the checks: {0, 255, 0, 0, 0, 0} also
    // has a unit size of 0 and too much data, yet gives kBadCommand. A length of 251 is one more
    // than fits beside the five header bytes in a 255-byte request. Eight bytes in blocks of 3
    // leave a remainder of 2.
    const Case cases[] = {
        {{4, 8, 0, 8, 1, 4}, kBadCommand},
        {{0, 255, 0, 0, 0, 0}, kBadCommand},
        {{6, 8, 0, 8, 1, 4}, kBadCommand},
        {{2, 8, 0, 0, 0, 4}, kUnitSizeZero},  // not a division by zero
        {{7, 8, 0, 8, 3, 4}, kUnitSizeTooBig},
        {{5, 8, 0, 1, 2, 4}, kBlockSmallerThanUnit},
        {{2, 251, 0, 1, 1, 4}, kDataTooLong},
        {{2, 255, 0, 255, 1, 4}, kDataTooLong},
        {{2, 8, 0, 3, 1, 4}, kDataNotWholeBlocks},
        {{2, 8, 0, 3, 1, 0}, kDataNotWholeBlocks},  // validation comes before the attempts
    };
    for (const Case& c : cases) {
        // A good reply stands ready, so a request wrongly let through would not be hidden behind a
        // time-out.
        line.replies = {kEmptyAck};
        EXPECT_EQ(WriteBlock(port, c.request, data), c.result)
            << int(c.request.command) << ' ' << int(c.request.dataLength) << ' ' << int(c.request.blockSize) << ' '
            << int(c.request.unitSize);
    }
    // Nothing clears written inside the loop, so this one check covers all the cases.
    EXPECT_TRUE(line.written.empty());
}

TEST_F(Commands, WriteBlockEdgesOfTheDataLength) {
    // No data: the five header bytes with a block count of 0.
    line.replies = {kEmptyAck};
    // A null data pointer is accepted when the length is 0.
    EXPECT_EQ(WriteBlock(port, {7, 0, 0x123456, 2, 2, 4}, nullptr), 0);
    EXPECT_EQ(line.written, Frame({0x07, 0x00, 0x56, 0x34, 0x12}));

    // 250 single-byte blocks: a 255-byte request; any reply length will do.
    Bytes data(250);
    // Multiplying by 7 gives 250 different values, among them the three that need an escape: 5 at
    // index 147, 0x0F at 185 and 4 at 220.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    Bytes request = {0x05, 250, 0x80, 0x00, 0xF0};
    request.insert(request.end(), data.begin(), data.end());
    line.written.clear();
    line.replies = {Frame(Bytes(40, 0x33))};
    // The result is the data length from the request, not the 41 bytes stored from the reply.
    EXPECT_EQ(WriteBlock(port, {5, 250, 0xF00080, 1, 1, 4}, data.data()), 250);
    EXPECT_EQ(line.written, Frame(request));
}

TEST_F(Commands, TransactRetriesTheSameBytesAndGivesUpWithMinusFive) {
    uint8_t buffer[256] = {0x03, 0x40, 0x00, 0x02, 0x00};
    // Silence, then a reply whose bytes land in the buffer: the retry still
    // sends the request as it was.
    line.replies = {{}, {0x0F, 0x0F, 0x11, 0x22, 0x33, 0x44, 0x56, 0x04}};
    // The result is the number of bytes stored, which here happens to equal the request length:
    // four data bytes and the checksum 0x56, since 0x11 + 0x22 + 0x33 + 0x44 is 0xAA.
    EXPECT_EQ(Transact(port, buffer, 5, 256, 4), 5);
    const Bytes request = Frame({0x03, 0x40, 0x00, 0x02, 0x00});
    Bytes twice = request;
    twice.insert(twice.end(), request.begin(), request.end());
    EXPECT_EQ(line.written, twice);
    EXPECT_EQ(buffer[0], 0x11);

    // Wrong checksums and silence, one per attempt.
    line.written.clear();
    // A body of just 01 sums to 1 instead of 0, so it fails the checksum.
    line.replies = {{0x0F, 0x0F, 0x01, 0x04}, {}, {0x0F, 0x0F, 0x01, 0x04}};
    EXPECT_EQ(Transact(port, buffer, 5, 256, 3), kNoGoodReply);
    EXPECT_EQ(line.FramesWritten(), 3);

    // With no attempts allowed nothing is sent, and the result is the same as after using them all
    // up.
    line.written.clear();
    EXPECT_EQ(Transact(port, buffer, 5, 256, 0), kNoGoodReply);
    EXPECT_TRUE(line.written.empty());
}

TEST_F(Commands, TransactEndsAtOnceOnOverflowAndBrokenLines) {
    uint8_t buffer[256] = {0x00, 0x02};
    // 256 data bytes and a checksum make 257, one over the capacity. The second reply would answer
    // a retry, so a retry would show up as a success.
    line.replies = {Frame(Bytes(256, 0x01)), kEmptyAck};
    EXPECT_EQ(Transact(port, buffer, 2, 256, 4), kReplyTooLong);
    EXPECT_EQ(line.FramesWritten(), 1);

    line.written.clear();
    // Anything left of the long reply and the unused second reply must go, or the next call could
    // find bytes to read and not reach the broken line.
    line.input.clear();
    line.replies.clear();
    line.failWhenEmpty = true;
    EXPECT_EQ(Transact(port, buffer, 2, 256, 4), kLinkFailed);
    EXPECT_EQ(line.FramesWritten(), 1);

    line.written.clear();
    // The index counts from 0: writes 0, 1 and 2 succeed and the fourth fails, hence three bytes
    // written.
    line.failWriteAt = 3;
    EXPECT_EQ(Transact(port, buffer, 2, 256, 4), kLinkFailed);
    EXPECT_EQ(line.written.size(), 3u);
    // A request longer than any command builds is refused before a byte goes out.
    Bytes huge(300, 0x01);
    line.written.clear();
    // Write failures are off again, so an empty written below means a refusal and not a first byte
    // that failed.
    line.failWriteAt = -1;
    EXPECT_EQ(Transact(port, huge.data(), 300, 300, 4), kLinkFailed);
    EXPECT_TRUE(line.written.empty());
}

// The device speaks only to answer: what is waiting before a request, a
// reply that came too late for an earlier exchange, is not its reply.
TEST_F(Commands, BytesWaitingBeforeARequestAreNotItsReply) {
    line.input.assign({0x0F, 0x0F, 0x03, 0x07, 0xF6, 0x04});  // an erase reply with 07
    line.replies = {Frame({0x03, 0x00})};
    EXPECT_EQ(EraseRows(port, 0x200, 64, 4), 0);
    EXPECT_EQ(line.FramesWritten(), 1);
}

// After a retry the first attempt's reply may still come, and the retry's
// too: Transact takes one and reads the other before it returns. An exchange
// that needed no retry reads nothing past its reply.
TEST_F(Commands, RepliesOwedToEarlierAttemptsAreReadBeforeTransactReturns) {
    const Bytes late = Frame({0x03, 0x01});
    const Bytes own = Frame({0x03, 0x02});
    Bytes both = late;
    both.insert(both.end(), own.begin(), own.end());

    line.replies = {{}, both};
    EXPECT_EQ(EraseRows(port, 0x200, 64, 4), 1);
    EXPECT_EQ(line.FramesWritten(), 2);
    EXPECT_TRUE(line.input.empty()) << "the retry's own reply was left for the next request";

    line.written.clear();
    line.replies = {both};
    const long readsBefore = line.reads;
    EXPECT_EQ(EraseRows(port, 0x200, 64, 4), 1);
    EXPECT_EQ(line.reads - readsBefore, static_cast<long>(late.size()));
    EXPECT_EQ(line.input.size(), own.size());

    // Replies that never come end the listening in silence.
    line.input.clear();
    line.replies = {{}, {}, {}, late};
    EXPECT_EQ(EraseRows(port, 0x200, 64, 4), 1);
    EXPECT_TRUE(line.input.empty());
}

// Bytes keep coming but never form a frame. Each attempt gives up on its own, so the command ends
// after its four requests.
TEST_F(Commands, ADeviceThatBabblesEndsTheCommandAsSilenceWould) {
    line.babble = true;
    EXPECT_EQ(ReadVersion(port), kNoGoodReply);
    EXPECT_EQ(line.FramesWritten(), 4);
}

// The result is what the device reports, 7, and not the 64 in the request. For the short reply
// only the sign is checked, because the second byte then is not from the device.
TEST_F(Commands, EraseGivesTheReplysSecondByte) {
    line.replies = {Frame({0x03, 0x07})};
    EXPECT_EQ(EraseRows(port, 0x1FC0, 64, 4), 7);
    // A good reply too short to have a second byte still succeeds.
    line.replies = {kEmptyAck};
    EXPECT_GE(EraseRows(port, 0x1FC0, 64, 4), 0);
    EXPECT_EQ(EraseRows(port, 0x1FC0, 64, 0), kNoGoodReply);
}

// The 14 bytes include the closing CR and LF and have no start pair, checksum or end byte. The
// frame waiting in input stays there untouched.
TEST_F(Commands, WakeStringGoesOutRawWithoutReadingAnything) {
    line.input = {0x0F, 0x0F, 0x00, 0x04};
    EXPECT_EQ(SendWakeString(port), 14);
    EXPECT_EQ(std::string(line.written.begin(), line.written.end()), "#RADOV_UVODU\r\n");
    EXPECT_EQ(line.input.size(), 4u);
}

// The wake string reports how many bytes went out, so its failure is 0 and not kLinkFailed as for
// the framed commands.
TEST(CommandsWithoutPort, FailAtTheFirstWrite) {
    for (HANDLE none : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(ReadVersion(none), kLinkFailed);
        EXPECT_EQ(SendFinish(none), kLinkFailed);
        EXPECT_EQ(SendWakeString(none), 0);
    }
}

}  // namespace
