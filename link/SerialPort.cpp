#include "link/SerialPort.h"

#include "link/FrameCodec.h"
#include "link/Trace.h"
#include "platform/PortFailure.h"
#include "platform/PortNames.h"

HANDLE PortHandle = nullptr;

namespace {

// A write waits only while the port's output buffer is full, which the line
// empties at a byte per millisecond at 9600 baud. A device or adapter that
// stops taking bytes (a USB CDC device whose buffers are full) would hold
// the window's thread for as long as the write waits: a second, far beyond
// any byte's time, and more for each byte of a long write, then the write
// fails as any failed write does.
constexpr DWORD kWriteTimeoutMs = 1000;

// Ten bits a byte (start, 8 data, stop), rounded up, twice over.
DWORD WriteTimeoutPerByteMs(uint32_t baudRate) {
    return baudRate == 0 ? 0 : 2 * ((10 * 1000 + baudRate - 1) / baudRate);
}

std::string lastOpenFailure;
// The name and device of the port opened last, which PortHandle holds while
// it holds a port: for the trace's note when it is closed.
std::string openedPort;
HANDLE openedHandle = nullptr;
uint32_t openedBaud = 0;
uint32_t openings = 0;

// "COM5 (/dev/ttyUSB0)", or a device's path alone; a name that stands for
// no device in quotes, since it may be empty or odd.
std::string PortLabel(const char* name, const std::string& device) {
    if (device.empty()) return std::string("\"") + (name == nullptr ? "" : name) + "\"";
    if (device == name) return device;
    return std::string(name) + " (" + device + ")";
}

HANDLE FailOpen(const std::string& label, const std::string& reason) {
    lastOpenFailure = label + ": " + reason;
    if (TraceEnabled) TraceNote("port not opened: " + lastOpenFailure);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

void ReleasePortHandle() {
    if (PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(PortHandle);
        if (TraceEnabled) TraceNote("port closed " + openedPort);
    }
    PortHandle = nullptr;
}

const std::string& LastOpenFailure() { return lastOpenFailure; }

uint32_t PortBaudRate(HANDLE port) { return port == openedHandle ? openedBaud : 0; }

uint32_t PortOpenings() { return openings; }

HANDLE OpenComPort(const char* name, uint32_t baudRate, uint32_t readTimeoutMs) {
    const std::string device = PortDevicePath(name);
    const std::string label = PortLabel(name, device);
    if (device.empty()) return FailOpen(label, "no such port; the ports are COM1 to COM11");
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return FailOpen(label, DescribePortFailure());

    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    bool configured = GetCommState(port, &dcb);
    if (configured) {
        dcb.BaudRate = baudRate;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        // Every reply ends with this byte. USB adapters hold what they
        // received until their latency timer runs out (16 ms on FTDI's),
        // unless the byte just received is the event character: then a
        // driver that honours it passes the reply on at once. Some 1,100
        // exchanges per update would otherwise wait up to 17 s in all.
        dcb.EvtChar = static_cast<char>(kFrameEnd);
        configured = SetCommState(port, &dcb) && GetCommTimeouts(port, &timeouts);
    }
    if (configured) {
        // Return with the first byte that arrives, or with none after the
        // time-out: the frame codec reads one byte per call.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
        timeouts.WriteTotalTimeoutMultiplier = WriteTimeoutPerByteMs(baudRate);
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        configured = SetCommTimeouts(port, &timeouts);
    }
    if (!configured) {
        // Taken before the handle is released, which may change the reason.
        const std::string reason = DescribePortFailure();
        // Nobody else gets this handle, so release the port here.
        CloseHandle(port);
        return FailOpen(label, reason);
    }
    openedPort = label;
    openedHandle = port;
    openedBaud = baudRate;
    ++openings;
    if (TraceEnabled) TraceNote("port opened " + label);
    return port;
}
