// What the simulated device did, read from its log and memory dump; the
// starting and stopping of its program is in SimulatedDevicePosix.cpp (Linux)
// and SimulatedDeviceWine.cpp (Windows under Wine).

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/device/SimulatedDevice.h"

namespace {

// Reads the whole log afresh on each call, so a caller that polls a running device sees the events
// added since. A log that cannot be opened gives an empty list, not an error.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(LocalPath(path));
    std::string line;
    while (std::getline(in, line)) {
        // A line still being written when a running device is read has no end yet.
        if (in.eof()) break;
        lines.push_back(line);
    }
    return lines;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Returns -1 when fewer than two characters remain at that position or either one is not a hex
// digit, so callers can test for a negative value. For example, "3F" gives 3 * 16 + 15 = 63.
int HexByte(const std::string& text, size_t at) {
    if (at + 2 > text.size()) return -1;
    int high = HexValue(text[at]);
    int low = HexValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

const std::string& SimulatedDevice::ComDir() const { return dir_; }

const std::string& SimulatedDevice::PortName() const { return name_; }

std::string SimulatedDevice::PortPath() const { return dir_ + "/" + name_; }

void SimulatedDevice::Stop() { End(false); }

void SimulatedDevice::Kill() { End(true); }

std::vector<std::string> SimulatedDevice::LogLines() const { return ReadLines(logPath_); }

std::vector<SimRequest> SimulatedDevice::Requests() const {
    std::vector<SimRequest> requests;
    for (const std::string& line : LogLines()) {
        std::istringstream fields(line);
        std::string event;
        SimRequest request{};
        // Other events, and REQ lines without a readable number, are skipped silently; a bad byte
        // further along a REQ line throws instead.
        if (!(fields >> event) || event != "REQ" || !(fields >> request.number)) continue;
        std::string byte;
        while (fields >> byte) {
            int value = HexByte(byte, 0);
            if (value < 0) throw std::runtime_error("SimulatedDevice: malformed log line: " + line);
            request.bytes.push_back(static_cast<uint8_t>(value));
        }
        // A request without bytes gets command 0, the same value as a real command 00, so bytes
        // has to be checked to tell them apart.
        request.command = request.bytes.empty() ? 0 : request.bytes[0];
        requests.push_back(std::move(request));
    }
    return requests;
}

bool SimulatedDevice::HasReceived(uint8_t command) const {
    for (const SimRequest& request : Requests())
        if (request.command == command) return true;
    return false;
}

int SimulatedDevice::WakeStrings() const {
    int count = 0;
    // The whole line must match, so a WOKEN line with its time is not counted; the comparison adds
    // 1 or 0.
    for (const std::string& line : LogLines()) count += line == "WAKE";
    return count;
}

std::map<uint32_t, uint8_t> SimulatedDevice::Memory() const {
    std::ifstream in(LocalPath(memoryPath_));
    if (!in)
        throw std::runtime_error("SimulatedDevice: no memory dump at " + memoryPath_ +
                                 " (Memory() needs Stop() first)");
    std::map<uint32_t, uint8_t> memory;
    uint32_t upper = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != ':')
            throw std::runtime_error("SimulatedDevice: malformed memory dump line: " + line);
        int count = HexByte(line, 1);
        int high = HexByte(line, 3);
        int low = HexByte(line, 5);
        int type = HexByte(line, 7);
        // A record needs 11 characters besides its data: the colon, eight digits of count, address
        // and type, and two of checksum. With count 16 that makes at least 43. Checking this first
        // keeps the data loop below within the line.
        if (count < 0 || high < 0 || low < 0 || type < 0 || line.size() < 11u + 2u * count)
            throw std::runtime_error("SimulatedDevice: malformed memory dump line: " + line);
        std::vector<uint8_t> data;
        for (int i = 0; i < count; ++i) data.push_back(static_cast<uint8_t>(HexByte(line, 9 + 2 * i)));
        if (type == 1) break;
        // An extended address record sets the upper 16 bits for all data records after it, until
        // another one replaces them. Data 00 30 gives 0x300000, so a following record at offset
        // 0x000D starts at 0x30000D. Before the first such record the upper half is zero.
        if (type == 4 && count == 2) upper = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
        if (type == 0) {
            uint32_t offset = static_cast<uint32_t>(high << 8 | low);
            for (int i = 0; i < count; ++i) memory[upper + offset + i] = data[i];
        }
    }
    return memory;
}
