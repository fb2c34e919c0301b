// The serial services without a port: mode texts, in-memory channels and
// handles that name nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "platform/ByteChannel.h"
#include "platform/PortIo.h"
#include "platform/SerialServices.h"

namespace {

// The mode-text parsing of the Linux build; Windows has kernel32's own, which
// also sets DTR and RTS control to enabled.
#ifndef _WIN32

DCB Sentinel() {
    // Every byte gets the same non-zero pattern, so a field that the parser sets or clears can be
    // told from one it leaves alone.
    DCB dcb;
    std::memset(&dcb, 0xA5, sizeof dcb);
    return dcb;
}

// Tier of BuildCommDCBA: unit
TEST(BuildCommDCBA, FillsLineSettingsAndTurnsFlowControlOff) {
    struct Case {
        const char* text;
        DWORD baud;
        BYTE parity;
        BYTE dataBits;
        BYTE stopBits;
    };
    const Case cases[] = {
        {"9600,N,8,1", 9600, NOPARITY, 8, ONESTOPBIT},       {"115200,e,7,2", 115200, EVENPARITY, 7, TWOSTOPBITS},
        {"300, O, 5, 1.5", 300, ODDPARITY, 5, ONE5STOPBITS}, {"19200,M,6,1", 19200, MARKPARITY, 6, ONESTOPBIT},
        {"19200,S,8,2", 19200, SPACEPARITY, 8, TWOSTOPBITS},
    };
    for (const Case& c : cases) {
        DCB dcb = Sentinel();
        ASSERT_TRUE(BuildCommDCBA(c.text, &dcb)) << c.text;
        EXPECT_EQ(dcb.BaudRate, c.baud) << c.text;
        EXPECT_EQ(dcb.Parity, c.parity) << c.text;
        EXPECT_EQ(dcb.ByteSize, c.dataBits) << c.text;
        EXPECT_EQ(dcb.StopBits, c.stopBits) << c.text;
        // The OR is 0 only when all four flags are 0, so one check covers both software and
        // hardware flow control.
        EXPECT_EQ(dcb.fOutX | dcb.fInX | dcb.fOutxCtsFlow | dcb.fOutxDsrFlow, 0u) << c.text;
        // DTR and RTS control stay as they were read.
        EXPECT_EQ(dcb.fDtrControl, Sentinel().fDtrControl) << c.text;
        EXPECT_EQ(dcb.fRtsControl, Sentinel().fRtsControl) << c.text;
    }
}

TEST(BuildCommDCBA, BadTextChangesNothing) {
    // Fields are missing, surplus, empty or out of range. Data bits of 4 and 9 lie just outside
    // the 5 to 8 accepted above, and 99999999999 exceeds the 4294967295 that a DWORD can hold.
    const char* bad[] = {
        "",           "9600",    "9600,N,8",  "9600,N,8,1,1", "9600,X,8,1",  "9600,N,9,1", "9600,N,4,1",
        "9600,N,8,3", "0,N,8,1", "abc,N,8,1", "9600,NN,8,1",  "-9600,N,8,1", "9600,,8,1",  "99999999999,N,8,1"};
    for (const char* text : bad) {
        DCB dcb = Sentinel();
        EXPECT_FALSE(BuildCommDCBA(text, &dcb)) << '"' << text << '"';
        const DCB untouched = Sentinel();
        // Comparing the whole structure also catches a parser that stores the baud rate before it
        // rejects a later field.
        EXPECT_EQ(std::memcmp(&dcb, &untouched, sizeof dcb), 0) << '"' << text << '"';
    }
    EXPECT_FALSE(BuildCommDCBA(nullptr, nullptr));
}

#endif

// Replays queued bytes to the reader and records what is written; the two flags switch an empty
// queue or a write from its normal result to a failure.
class ScriptChannel : public ByteChannel {
public:
    std::deque<uint8_t> input;
    bool failWhenEmpty = false;
    bool failWrites = false;
    std::vector<uint8_t> written;

    ReadResult ReadByte(uint8_t& byte) override {
        if (input.empty()) return failWhenEmpty ? ReadResult::Failure : ReadResult::NoByte;
        byte = input.front();
        input.pop_front();
        return ReadResult::Byte;
    }
    bool WriteByte(uint8_t byte) override {
        if (failWrites) return false;
        written.push_back(byte);
        return true;
    }
};

// Tier of ByteChannel: unit
TEST(ByteChannel, ReadAndWriteGoThroughTheRegisteredChannel) {
    ScriptChannel channel;
    channel.input = {1, 2, 3};
    // The channel is passed by reference and stays in scope until after it is unregistered below.
    const HANDLE handle = RegisterByteChannel(channel);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_NE(handle, nullptr);

    uint8_t bytes[4] = {};
    // A count that no read here can produce shows that the call really stores its own.
    DWORD count = 99;
    // Takes 1 and 2 and leaves 3 queued for the short read that follows.
    EXPECT_TRUE(PortRead(handle, bytes, 2, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bytes[1], 2);
    // Fewer bytes than asked for: the time-out passed, not a failure.
    EXPECT_TRUE(PortRead(handle, bytes, 4, &count));
    EXPECT_EQ(count, 1u);
    // The queue is empty by now, so the same situation that ended the last read quietly becomes an
    // error.
    channel.failWhenEmpty = true;
    EXPECT_FALSE(PortRead(handle, bytes, 1, &count));

    const uint8_t out[] = {7, 8};
    EXPECT_TRUE(PortWrite(handle, out, 2, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(channel.written, (std::vector<uint8_t>{7, 8}));
    channel.failWrites = true;
    EXPECT_FALSE(PortWrite(handle, out, 2, &count));
    // The count held 2 from the write before, so the failed write must have reset it.
    EXPECT_EQ(count, 0u);

    // Port calls do not apply to a channel.
    DCB dcb{};
    EXPECT_FALSE(GetCommState(handle, &dcb));

    UnregisterByteChannel(handle);
    EXPECT_FALSE(PortWrite(handle, out, 1, &count));
    EXPECT_FALSE(PortRead(handle, bytes, 1, &count));
}

// Tier of SerialServices: unit
TEST(SerialServices, HandlesThatNameNothingFail) {
    uint8_t byte = 0;
    DWORD count = 7;
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1003)}) {
        EXPECT_FALSE(ReadFile(handle, &byte, 1, &count, nullptr));
        // On the first pass the count starts at 7, so 0 proves that a failed read clears it.
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(WriteFile(handle, &byte, 1, &count, nullptr));
        EXPECT_FALSE(PortRead(handle, &byte, 1, &count));
        EXPECT_FALSE(PortWrite(handle, &byte, 1, &count));
        EXPECT_FALSE(GetCommState(handle, &dcb));
        EXPECT_FALSE(SetCommState(handle, &dcb));
        EXPECT_FALSE(GetCommTimeouts(handle, &timeouts));
        EXPECT_FALSE(SetCommTimeouts(handle, &timeouts));
#ifdef _WIN32
        // There that value is also the process's own pseudo-handle, which closes without complaint.
        if (handle == INVALID_HANDLE_VALUE) continue;
#endif
        EXPECT_FALSE(CloseHandle(handle));
    }
}

}  // namespace
