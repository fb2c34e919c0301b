#pragma once
// A simulated bootloader on a pseudo-terminal with PortHandle open on it, as
// after choosing its port in the window.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "tests/device/SimulatedDevice.h"
#include "tests/support/UpdateFacts.h"

class DeviceOnPort {
public:
    explicit DeviceOnPort(std::vector<std::string> options = {}) : device(std::move(options)) {
#ifndef _WIN32  // there Wine's registry maps the port names to the device's folder
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
#endif
        PortHandle = OpenComPort(device.PortName().c_str(), kLineBaud, kReadTimeoutMs);
    }
    ~DeviceOnPort() {
        ReleasePortHandle();
#ifndef _WIN32
        unsetenv("VELKO_COM_DIR");
#endif
    }
    DeviceOnPort(const DeviceOnPort&) = delete;
    DeviceOnPort& operator=(const DeviceOnPort&) = delete;

    SimulatedDevice device;
};
