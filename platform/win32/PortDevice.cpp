// What stands behind a port name on Windows: the system's own COM device.

#include "platform/PortNames.h"
#include "platform/SerialServices.h"
#include "platform/WideText.h"

PortDevice DescribePortDevice(const char* name) {
    PortDevice device;
    device.path = PortDevicePath(name);
    if (device.path.empty()) return device;
    // The system knows a COM name while a port or an adapter has it.
    std::wstring wide;
    wchar_t target[1024];
    device.present = ToWide(name, wide) && QueryDosDeviceW(wide.c_str(), target, 1024) != 0;
    if (device.present) device.kind = "serial port";
    return device;
}
