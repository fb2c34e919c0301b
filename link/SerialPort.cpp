#include "link/SerialPort.h"

#include <string>

#include "platform/PortNames.h"

HANDLE PortHandle = nullptr;

void ReleasePortHandle() {
    if (PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE) CloseHandle(PortHandle);
    PortHandle = nullptr;
}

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
