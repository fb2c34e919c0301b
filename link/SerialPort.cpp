#include "link/SerialPort.h"

#include <string>

#include "platform/PortNames.h"
#include "ui/DisplayOperations.h"

HANDLE PortHandle = nullptr;

namespace {

// The bootloader's line: fixed, nothing to configure.
constexpr uint32_t kBaudRate = 9600;
// The bootloader answers within a few milliseconds, erases and writes
// included; 280 ms rides out a slow adapter while a silent device costs a
// command with four attempts only about a second.
constexpr uint32_t kReadTimeoutMs = 280;
constexpr char kModeText[] = "9600,N,8,1";

bool HoldsPort(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

HANDLE OpenComPort(const char* name, uint32_t baudRate, uint32_t readTimeoutMs) {
    const std::string device = PortDevicePath(name);
    HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;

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
        configured = SetCommState(port, &dcb) && GetCommTimeouts(port, &timeouts);
    }
    if (configured) {
        // Return with the first byte that arrives, or with none after the
        // time-out: the frame codec reads one byte per call.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
        configured = SetCommTimeouts(port, &timeouts);
    }
    if (!configured) {
        // Nobody else gets this handle, so release the port here.
        CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}

void ApplyPortChoice() {
    const std::string name = ChosenPortName();
    // Let go of the previous choice first: it is exclusive, so keeping it
    // would make choosing the same port again fail, and nothing else uses it.
    if (HoldsPort(PortHandle)) CloseHandle(PortHandle);
    PortHandle = OpenComPort(name.c_str(), kBaudRate, kReadTimeoutMs);
    if (PortHandle == INVALID_HANDLE_VALUE) {
        SetStatusText("Wrong COM Settings");
        ShowControl(DisplayControl::Label1);
        ShowControl(DisplayControl::Label2);
        HideControl(DisplayControl::Button2);
        return;
    }
    HideControl(DisplayControl::Label1);
    HideControl(DisplayControl::Label2);
    ShowControl(DisplayControl::Button2);
    // The mode text once more, as the line has always been set up; its
    // outcome changes nothing the user sees.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    GetCommState(PortHandle, &dcb);
    BuildCommDCBA(kModeText, &dcb);
    SetCommState(PortHandle, &dcb);
}
