// The line settings a port choice gives a real serial port under Wine, with
// the simulated bootloader at its other end. Wine's serial driver keeps no
// event character (it reads back as 0), so the DCBs are taken as the tool
// hands them to kernel32: the program's own import entries for GetCommState
// and SetCommState are pointed at recorders that pass every call on.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/FrameCodec.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/ImportHook.h"
#include "tests/support/RecordingDisplay.h"
#include "update/PortChoice.h"

// The import entries through which this program calls kernel32.
extern "C" decltype(&GetCommState) __imp_GetCommState;
extern "C" decltype(&SetCommState) __imp_SetCommState;

namespace {

struct CommStateCall {
    bool set;  // SetCommState, else GetCommState
    DCB dcb;
};

std::vector<CommStateCall> calls;
ImportHook<decltype(&GetCommState)>* getHook = nullptr;
ImportHook<decltype(&SetCommState)>* setHook = nullptr;

BOOL WINAPI RecordGetCommState(HANDLE port, LPDCB dcb) {
    const BOOL done = getHook->System()(port, dcb);
    if (done) calls.push_back({false, *dcb});
    return done;
}

BOOL WINAPI RecordSetCommState(HANDLE port, LPDCB dcb) {
    calls.push_back({true, *dcb});
    return setHook->System()(port, dcb);
}

// Every GetCommState and SetCommState of its lifetime, in order.
class RecordedCommState {
public:
    RecordedCommState() : get_(__imp_GetCommState, &RecordGetCommState), set_(__imp_SetCommState, &RecordSetCommState) {
        getHook = &get_;
        setHook = &set_;
        calls.clear();
    }

private:
    ImportHook<decltype(&GetCommState)> get_;
    ImportHook<decltype(&SetCommState)> set_;
};

// The members the port is given; every other one stays as the port had it.
void ExpectBootloaderLine(const DCB& given, const DCB& read) {
    EXPECT_EQ(given.BaudRate, 9600u);
    EXPECT_EQ(given.ByteSize, 8);
    EXPECT_EQ(given.Parity, NOPARITY);
    EXPECT_EQ(given.StopBits, ONESTOPBIT);
    EXPECT_EQ(given.fDtrControl, unsigned{DTR_CONTROL_DISABLE});
    EXPECT_EQ(given.fRtsControl, unsigned{RTS_CONTROL_DISABLE});
    EXPECT_EQ(given.fOutX, 0u);
    EXPECT_EQ(given.fInX, 0u);
    EXPECT_EQ(given.fOutxCtsFlow, 0u);
    EXPECT_EQ(given.fOutxDsrFlow, 0u);
    // What the port had, with the members above set as given.
    DCB expected = read;
    expected.BaudRate = given.BaudRate;
    expected.ByteSize = given.ByteSize;
    expected.Parity = given.Parity;
    expected.StopBits = given.StopBits;
    expected.fDtrControl = given.fDtrControl;
    expected.fRtsControl = given.fRtsControl;
    expected.fOutX = given.fOutX;
    expected.fInX = given.fInX;
    expected.fOutxCtsFlow = given.fOutxCtsFlow;
    expected.fOutxDsrFlow = given.fOutxDsrFlow;
    expected.EvtChar = given.EvtChar;
    EXPECT_EQ(std::memcmp(&expected, &given, sizeof(DCB)), 0) << "a member the port had was changed";
}

// Tier of PortChoice: device
TEST(PortChoice, GivesThePortTheBootloaderLineAndTheFrameEndAsEventCharacter) {
    SimulatedDevice device;
    RecordedCommState recorded;
    ResetDisplay();
    ApplyPortChoice(device.PortName());
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);

    // Opening: read, then set with the event character; then the mode text
    // "9600,N,8,1" read and set once more.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[0].set);
    ASSERT_TRUE(calls[1].set);
    ExpectBootloaderLine(calls[1].dcb, calls[0].dcb);
    EXPECT_EQ(calls[1].dcb.EvtChar, static_cast<char>(kFrameEnd));
    ASSERT_TRUE(calls[3].set);
    EXPECT_EQ(calls[3].dcb.BaudRate, 9600u);
    EXPECT_EQ(calls[3].dcb.ByteSize, 8);
    EXPECT_EQ(calls[3].dcb.Parity, NOPARITY);
    EXPECT_EQ(calls[3].dcb.StopBits, ONESTOPBIT);
    // The mode text writes back the event character it read: the one the
    // port kept, which Wine's driver does not keep.
    EXPECT_EQ(calls[3].dcb.EvtChar, calls[2].dcb.EvtChar);

    // What the port holds afterwards, read back.
    DCB held{};
    held.DCBlength = sizeof held;
    ASSERT_TRUE(GetCommState(PortHandle, &held));
    EXPECT_EQ(held.BaudRate, 9600u);
    EXPECT_EQ(held.ByteSize, 8);
    EXPECT_EQ(held.Parity, NOPARITY);
    EXPECT_EQ(held.StopBits, ONESTOPBIT);
    EXPECT_EQ(held.fOutX, 0u);
    EXPECT_EQ(held.fInX, 0u);
    EXPECT_EQ(held.fOutxCtsFlow, 0u);
    EXPECT_EQ(held.fOutxDsrFlow, 0u);
    ReleasePortHandle();
}

}  // namespace
