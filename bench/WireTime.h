#pragma once
// The time a conversation with the simulated device needs on the wire, from
// the device's log: the physical limit that the tool's own time is set
// against.

#include <sstream>
#include <string>
#include <vector>

#include "tests/device/SimulatedDevice.h"

inline constexpr double kBitsPerByte = 10;  // start, 8 data, stop

// Bytes that a frame carrying `data` takes on the wire.
inline int FrameBytes(const std::vector<int>& data) {
    int bytes = 2 + 1;  // start pair, end byte
    int sum = 0;
    auto escaped = [](int b) { return b == 0x04 || b == 0x05 || b == 0x0F ? 2 : 1; };
    for (int b : data) {
        bytes += escaped(b);
        sum += b;
    }
    return bytes + escaped((0 - sum) & 0xFF);
}

// Wire bytes of every request from `firstRequest` on and of its reply, read
// from the device's log.
inline long WireBytesFrom(const SimulatedDevice& device, int firstRequest) {
    long bytes = 0;
    for (const std::string& line : device.LogLines()) {
        std::istringstream fields(line);
        std::string event;
        int number = 0;
        fields >> event >> number;
        if ((event != "REQ" && event != "REPLY") || number < firstRequest) continue;
        std::vector<int> data;
        for (std::string hex; fields >> hex;) data.push_back(std::stoi(hex, nullptr, 16));
        bytes += FrameBytes(data);
    }
    return bytes;
}
