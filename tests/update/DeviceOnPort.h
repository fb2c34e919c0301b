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

class DeviceOnPort {
public:
    explicit DeviceOnPort(std::vector<std::string> options = {}) : device(std::move(options)) {
#ifndef _WIN32  // there Wine's registry maps the port names to the device's folder
        setenv("VELKO_COM_DIR", device.ComDir().c_str(), 1);
#endif
        PortHandle = OpenComPort(device.PortName().c_str(), 9600, 280);
    }
    ~DeviceOnPort() {
        ReleasePortHandle();
#ifndef _WIN32
        unsetenv("VELKO_COM_DIR");
#endif
    }
    DeviceOnPort(const DeviceOnPort&) = delete;
    DeviceOnPort& operator=(const DeviceOnPort&) = delete;

    // The framed requests the device received with this command byte.
    std::vector<SimRequest> RequestsFor(uint8_t command) const {
        std::vector<SimRequest> found;
        for (const SimRequest& request : device.Requests())
            if (request.command == command) found.push_back(request);
        return found;
    }

    SimulatedDevice device;
};

// The 24-bit address of a block write or erase request.
inline uint32_t RequestAddress(const SimRequest& request) {
    return request.bytes.at(2) | (request.bytes.at(3) << 8) | (uint32_t{request.bytes.at(4)} << 16);
}

// The data bytes of a block write request.
inline std::vector<uint8_t> RequestData(const SimRequest& request) {
    return std::vector<uint8_t>(request.bytes.begin() + 5, request.bytes.end());
}
