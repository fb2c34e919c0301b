#include "platform/PortNames.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The window's list, and on Linux the names with a fixed device.
constexpr int kListedPorts = 11;
#ifdef _WIN32
// The highest number Windows gives a COM port.
constexpr int kLastPort = 256;
#else
constexpr int kLastPort = kListedPorts;
#endif

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// 1 to kLastPort for "COMn" in any case, 0 for anything else ("COM01"
// included).
int PortNumber(const char* name) {
    if (!StartsWithNoCase(name, "COM")) return 0;
    const char* digits = name + 3;
    if (digits[0] < '1' || digits[0] > '9' || std::strlen(digits) > 3) return 0;
    int number = 0;
    for (const char* digit = digits; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return 0;
        number = number * 10 + (*digit - '0');
    }
    return number <= kLastPort ? number : 0;
}

bool HasControlCharacter(const char* text) {
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7F) return true;
    return false;
}

}  // namespace

std::vector<std::string> PortNames() {
    std::vector<std::string> names;
    for (int number = 1; number <= kListedPorts; ++number) names.push_back("COM" + std::to_string(number));
    return names;
}

std::string PortDevicePath(const char* name) {
    if (name == nullptr || HasControlCharacter(name)) return {};
#ifdef _WIN32
    constexpr char kDeviceNamespace[] = "\\\\.\\";
    if (StartsWithNoCase(name, kDeviceNamespace)) name += std::strlen(kDeviceNamespace);
    const int number = PortNumber(name);
    if (number == 0) return {};
    return kDeviceNamespace + ("COM" + std::to_string(number));
#else
    if (std::strchr(name, '/') != nullptr) return name;
    const int number = PortNumber(name);
    if (number == 0) return {};
    // Read at every open, so that tests can point the names at their ptys.
    const char* dir = std::getenv("VELKO_COM_DIR");
    if (dir != nullptr && dir[0] != '\0') return std::string(dir) + "/COM" + std::to_string(number);
    if (number <= 4) return "/dev/ttyS" + std::to_string(number - 1);
    if (number <= 8) return "/dev/ttyUSB" + std::to_string(number - 5);
    return "/dev/ttyACM" + std::to_string(number - 9);
#endif
}

const char* PortNameForms() {
#ifdef _WIN32
    return "COM1 to COM256, or usb:VID:PID[:SERIAL]";
#else
    return "COM1 to COM11, a device's path such as /dev/ttyUSB0, or usb:VID:PID[:SERIAL]";
#endif
}

std::string PortDevice::Text() const {
    // Without this, a name that is no port would read as a missing device.
    if (path.empty()) return {};
    return path + " \xE2\x80\x94 " + (present ? kind : "no device");
}

namespace {

// Hex digits of a USB id, four at most, as four lower-case ones.
bool UsbId(const std::string& text, std::string& id) {
    if (text.empty() || text.size() > 4) return false;
    id.assign(4 - text.size(), '0');
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return true;
}

}  // namespace

bool ParseUsbIdentity(const std::string& name, UsbIdentity& identity) {
    if (!StartsWithNoCase(name.c_str(), "usb:")) return false;
    const size_t vendorEnd = name.find(':', 4);
    if (vendorEnd == std::string::npos) return false;
    const size_t productEnd = name.find(':', vendorEnd + 1);
    UsbIdentity parsed;
    if (!UsbId(name.substr(4, vendorEnd - 4), parsed.vendorId) ||
        !UsbId(name.substr(vendorEnd + 1,
                           productEnd == std::string::npos ? std::string::npos : productEnd - vendorEnd - 1),
               parsed.productId))
        return false;
    if (productEnd != std::string::npos) {
        parsed.serialNumber = name.substr(productEnd + 1);
        if (parsed.serialNumber.empty() || HasControlCharacter(parsed.serialNumber.c_str())) return false;
    }
    identity = parsed;
    return true;
}

std::vector<SerialPortInfo> PortsWithUsbIdentity(const std::vector<SerialPortInfo>& ports,
                                                 const UsbIdentity& identity) {
    std::vector<SerialPortInfo> matching;
    for (const SerialPortInfo& port : ports)
        if (port.vendorId == identity.vendorId && port.productId == identity.productId &&
            (identity.serialNumber.empty() || port.serialNumber == identity.serialNumber))
            matching.push_back(port);
    return matching;
}
