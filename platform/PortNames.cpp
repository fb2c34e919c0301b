/*
 * Checks a port name against the fixed set, turns it into a number and derives the device path
 * from that number, or from the name itself once it has passed the check.
 */
#include "platform/PortNames.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLastPort = 11;

// 1 to 11 for "COM1" to "COM11", 0 for anything else ("COM01" included).
int PortNumber(const char* name) {
    if (name == nullptr || std::strncmp(name, "COM", 3) != 0) return 0;
    const char* digits = name + 3;
    const size_t length = std::strlen(digits);
    // A first digit of 0 is refused, so each port has just one spelling.
    if (length < 1 || length > 2 || digits[0] < '1' || digits[0] > '9') return 0;
    int number = digits[0] - '0';
    if (length == 2) {
        if (digits[1] < '0' || digits[1] > '9') return 0;
        number = number * 10 + (digits[1] - '0');
    }
    // Two digits can reach 99, so "COM12" parses and is refused only here.
    return number <= kLastPort ? number : 0;
}

}  // namespace

std::vector<std::string> PortNames() {
    std::vector<std::string> names;
    for (int number = 1; number <= kLastPort; ++number) names.push_back("COM" + std::to_string(number));
    return names;
}

std::string PortDevicePath(const char* name) {
    const int number = PortNumber(name);
    if (number == 0) return {};
#ifdef _WIN32
    return std::string("\\\\.\\") + name;
#else
    // Read at every open, so that tests can point the names at their ptys.
    const char* dir = std::getenv("VELKO_COM_DIR");
    if (dir != nullptr && dir[0] != '\0') return std::string(dir) + "/" + name;
    if (number <= 4) return "/dev/ttyS" + std::to_string(number - 1);
    // Each range counts its devices from 0: COM6 gives 6 - 5 = 1, /dev/ttyUSB1.
    if (number <= 8) return "/dev/ttyUSB" + std::to_string(number - 5);
    return "/dev/ttyACM" + std::to_string(number - 9);
#endif
}

std::string PortDevice::Text() const {
    // Without this, a name that is no port would read as a missing device.
    if (path.empty()) return {};
    return path + " \xE2\x80\x94 " + (present ? kind : "no device");
}
