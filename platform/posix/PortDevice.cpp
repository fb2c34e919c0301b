// What stands behind a port name, read from the kernel's device tree.

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/PortNames.h"

namespace {

std::string sysfsRoot = "/sys";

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

// What the tty named `tty` (e.g. "ttyUSB0") is, from its class entry; empty
// when the kernel says it has no hardware behind it.
std::string KindOfTty(const std::string& tty) {
    const std::string entry = sysfsRoot + "/class/tty/" + tty;
    // Serial ports of the PC kind are registered whether a UART answers or
    // not; "type" 0 says none does.
    const std::string type = Attribute(entry + "/type");
    if (type == "0") return {};
    std::string device = RealPath(entry + "/device");
    for (int level = 0; !device.empty() && level <= kLevelsUpToUsbDevice; ++level, device = Parent(device)) {
        if (!Exists(device + "/idVendor")) continue;
        const std::string product = Attribute(device + "/product");
        return product.empty() ? "USB serial adapter" : product;
    }
    return type.empty() ? "serial device" : "serial port";
}

}  // namespace

void SetSysfsRoot(const std::string& root) { sysfsRoot = root; }

PortDevice DescribePortDevice(const char* name) {
    PortDevice device;
    device.path = PortDevicePath(name);
    if (device.path.empty()) return device;
    const std::string real = RealPath(device.path);
    if (real.empty()) return device;
    if (real.rfind("/dev/pts/", 0) == 0) {
        device.kind = "pseudo-terminal";
    } else {
        device.kind = KindOfTty(real.substr(real.rfind('/') + 1));
        if (device.kind.empty()) return device;
    }
    device.present = true;
    return device;
}
