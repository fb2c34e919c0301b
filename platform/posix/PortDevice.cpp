// What stands behind a port name, and which serial ports there are, read
// from the kernel's device tree.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/PortNames.h"

namespace {

constexpr char kSystemSysfs[] = "/sys";
constexpr char kSystemDevices[] = "/dev";
std::string sysfsRoot = kSystemSysfs;
std::string deviceFolder = kSystemDevices;

// Levels from a tty's device up to the USB device it belongs to: an adapter's
// tty hangs below its interface (ttyUSB), or is the interface (ttyACM).
constexpr int kLevelsUpToUsbDevice = 3;

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The first line of a small attribute file; empty when it is not there.
std::string Attribute(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string resolved = real;
    free(real);
    return resolved;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

// ttyS2 before ttyS10: the letters, then the number they end in.
bool NameOrder(const std::string& a, const std::string& b) {
    const size_t aDigits = a.find_last_not_of("0123456789") + 1;
    const size_t bDigits = b.find_last_not_of("0123456789") + 1;
    const int byStem = a.compare(0, aDigits, b, 0, bDigits);
    if (byStem != 0) return byStem < 0;
    if (a.size() - aDigits != b.size() - bDigits) return a.size() - aDigits < b.size() - bDigits;
    return a < b;
}

// The tty named `tty` (e.g. "ttyUSB0") from its class entry: what it is
// and, for a USB adapter, its identity; kind stays empty when the kernel
// says it has no hardware behind it.
SerialPortInfo DescribeTty(const std::string& tty) {
    SerialPortInfo port;
    const std::string entry = sysfsRoot + "/class/tty/" + tty;
    // Serial ports of the PC kind are registered whether a UART answers or
    // not; "type" 0 says none does.
    const std::string type = Attribute(entry + "/type");
    if (type == "0") return port;
    std::string device = RealPath(entry + "/device");
    for (int level = 0; !device.empty() && level <= kLevelsUpToUsbDevice; ++level, device = Parent(device)) {
        if (!Exists(device + "/idVendor")) continue;
        port.vendorId = Attribute(device + "/idVendor");
        port.productId = Attribute(device + "/idProduct");
        port.serialNumber = Attribute(device + "/serial");
        port.product = Attribute(device + "/product");
        port.manufacturer = Attribute(device + "/manufacturer");
        port.kind = port.product.empty() ? "USB serial adapter" : port.product;
        return port;
    }
    port.kind = type.empty() ? "serial device" : "serial port";
    return port;
}

// The link in the folder `links` that leads to the device `real`, if one does.
std::string LinkTo(const std::string& links, const std::string& real) {
    std::vector<std::string> names = Entries(links);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (RealPath(links + "/" + name) == real) return links + "/" + name;
    return {};
}

}  // namespace

void SetSysfsRoot(const std::string& root) { sysfsRoot = root.empty() ? kSystemSysfs : root; }

void SetDeviceFolder(const std::string& folder) { deviceFolder = folder.empty() ? kSystemDevices : folder; }

PortDevice DescribePortDevice(const char* name) {
    PortDevice device;
    device.path = PortDevicePath(name);
    if (device.path.empty()) return device;
    const std::string real = RealPath(device.path);
    if (real.empty()) return device;
    if (real.rfind("/dev/pts/", 0) == 0) {
        device.kind = "pseudo-terminal";
    } else {
        device.kind = DescribeTty(BaseName(real)).kind;
        if (device.kind.empty()) return device;
    }
    device.present = true;
    return device;
}

std::vector<SerialPortInfo> ListSerialPorts() {
    // Which COM name stands for which device, links followed.
    std::vector<std::pair<std::string, std::string>> comNames;
    for (const std::string& name : PortNames()) {
        const std::string real = RealPath(PortDevicePath(name.c_str()));
        if (!real.empty()) comNames.emplace_back(real, name);
    }
    const auto comNameOf = [&](const std::string& real) {
        for (const auto& [device, name] : comNames)
            if (device == real) return name;
        return std::string();
    };

    std::vector<std::string> ttys = Entries(sysfsRoot + "/class/tty");
    std::sort(ttys.begin(), ttys.end(), NameOrder);
    std::vector<SerialPortInfo> ports;
    std::vector<std::string> listed;  // the devices the ports lead to
    for (const std::string& tty : ttys) {
        // Consoles and pseudo-terminals are virtual: no device behind them.
        if (!Exists(sysfsRoot + "/class/tty/" + tty + "/device")) continue;
        SerialPortInfo port = DescribeTty(tty);
        port.device = deviceFolder + "/" + tty;
        const std::string real = RealPath(port.device);
        if (port.kind.empty() || real.empty()) continue;
        port.comName = comNameOf(real);
        port.byId = LinkTo(deviceFolder + "/serial/by-id", real);
        port.byPath = LinkTo(deviceFolder + "/serial/by-path", real);
        ports.push_back(port);
        listed.push_back(real);
    }
    // Pseudo-terminals are in no device tree; one a COM name stands for (a
    // simulated device, say) is a port all the same.
    for (const auto& [real, name] : comNames) {
        if (real.rfind("/dev/pts/", 0) != 0 || std::find(listed.begin(), listed.end(), real) != listed.end()) continue;
        listed.push_back(real);
        SerialPortInfo port;
        port.device = real;
        port.comName = name;
        port.kind = "pseudo-terminal";
        ports.push_back(port);
    }
    return ports;
}
