#include "platform/PortNames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include "tests/platform/PseudoTerminal.h"
#include "tests/support/TestFolders.h"
#endif

namespace {

struct NameCase {
    const char* name;
    const char* path;  // without VELKO_COM_DIR; "" when no port
};

const NameCase kNames[] = {
    {"COM1", "/dev/ttyS0"},
    {"COM4", "/dev/ttyS3"},
    {"COM5", "/dev/ttyUSB0"},
    {"COM8", "/dev/ttyUSB3"},
    {"COM9", "/dev/ttyACM0"},
    {"COM11", "/dev/ttyACM2"},
    {"", ""},
    {"COM", ""},
    {"COM0", ""},
    {"COM12", ""},
    {"COM01", ""},
    {"com1", ""},
    {"COM1 ", ""},
    {" COM1", ""},
    {"COM1/..", ""},
    {"../x", ""},
    {"/dev/ttyS0", ""},
    {"COM1a", ""},
    {"COM99", ""},
    {"COMx", ""},
};

#ifdef _WIN32

// Tier of PortNames: unit
TEST(PortNames, WindowsOpensTheDeviceNamespace) {
    // Plain "COM10" does not open on Windows; \\.\COM10 does.
    for (const NameCase& c : kNames) {
        const std::string expected = c.path[0] != '\0' ? std::string("\\\\.\\") + c.name : "";
        EXPECT_EQ(PortDevicePath(c.name), expected) << '"' << c.name << '"';
    }
    EXPECT_EQ(PortDevicePath(nullptr), "");
}

#else

TEST(PortNames, FixedMappingWithoutComDir) {
    unsetenv("VELKO_COM_DIR");
    for (const NameCase& c : kNames) EXPECT_EQ(PortDevicePath(c.name), c.path) << '"' << c.name << '"';
    EXPECT_EQ(PortDevicePath(nullptr), "");
}

TEST(PortNames, ComDirNamesItsEntriesAndIsReadAtEveryCall) {
    setenv("VELKO_COM_DIR", "/tmp/a", 1);
    for (const NameCase& c : kNames) {
        const std::string expected = c.path[0] != '\0' ? std::string("/tmp/a/") + c.name : "";
        EXPECT_EQ(PortDevicePath(c.name), expected) << '"' << c.name << '"';
    }
    setenv("VELKO_COM_DIR", "/tmp/b", 1);
    EXPECT_EQ(PortDevicePath("COM3"), "/tmp/b/COM3");
    setenv("VELKO_COM_DIR", "", 1);
    EXPECT_EQ(PortDevicePath("COM3"), "/dev/ttyS2");
    unsetenv("VELKO_COM_DIR");
}

// The devices behind the names, in a made-up device tree shaped as the
// kernel's: a tty's class entry links to its device, which for a USB adapter
// hangs below the USB device that carries idVendor and, if the adapter has
// one, its product name.
class DeviceTree {
public:
    DeviceTree() {
        folder_.Make("dev");
        SetSysfsRoot((root_ / "sys").string());
        setenv("VELKO_COM_DIR", folder_.Make("ports").c_str(), 1);
    }
    ~DeviceTree() {
        SetSysfsRoot("/sys");
        unsetenv("VELKO_COM_DIR");
    }
    DeviceTree(const DeviceTree&) = delete;
    DeviceTree& operator=(const DeviceTree&) = delete;

    // The port `name` names the device node /dev/<tty> of the tree, which is
    // there unless `present` is false.
    void Port(const std::string& name, const std::string& tty, bool present = true) {
        if (present) std::ofstream(root_ / "dev" / tty);
        std::filesystem::create_symlink(root_ / "dev" / tty, root_ / "ports" / name);
    }
    void PortTo(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, root_ / "ports" / name);
    }
    // The tty's device at `devicePath` below sys/devices, the class entry
    // linking to it; `type` written when not empty.
    void Tty(const std::string& tty, const std::string& devicePath, const std::string& type = "") {
        const std::filesystem::path entry = root_ / "sys/class/tty" / tty;
        std::filesystem::create_directories(entry);
        std::filesystem::create_directories(root_ / "sys/devices" / devicePath);
        std::filesystem::create_directory_symlink(root_ / "sys/devices" / devicePath, entry / "device");
        if (!type.empty()) std::ofstream(entry / "type") << type << "\n";
    }
    // A USB device at `path` below sys/devices, with a product name if given.
    void UsbDevice(const std::string& path, const std::string& product) {
        const std::filesystem::path device = root_ / "sys/devices" / path;
        std::filesystem::create_directories(device);
        std::ofstream(device / "idVendor") << "0403\n";
        if (!product.empty()) std::ofstream(device / "product") << product << "\n";
    }
    std::string PortPath(const std::string& name) const { return (root_ / "ports" / name).string(); }

private:
    TestFolder folder_;
    const std::filesystem::path& root_ = folder_.Root();
};

// Tier of PortDevices: device
TEST(PortDevices, SayWhatIsBehindEachNameAndWhetherItIsThere) {
    DeviceTree tree;
    tree.UsbDevice("pci0000:00/usb1/1-1", "FT232R USB UART");
    tree.Tty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    tree.Port("COM5", "ttyUSB0");
    tree.UsbDevice("pci0000:00/usb1/1-2", "");
    tree.Tty("ttyUSB1", "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB1");
    tree.Port("COM6", "ttyUSB1");
    tree.UsbDevice("pci0000:00/usb1/1-3", "Arduino Uno");
    tree.Tty("ttyACM0", "pci0000:00/usb1/1-3/1-3:1.0");
    tree.Port("COM9", "ttyACM0");
    tree.Tty("ttyUSB2", "pci0000:00/usb1/1-4/1-4:1.0/ttyUSB2");
    tree.Port("COM7", "ttyUSB2", false);
    tree.Tty("ttyS0", "pnp0/00:01", "4");
    tree.Port("COM1", "ttyS0");
    tree.Tty("ttyS1", "platform/serial8250", "0");
    tree.Port("COM2", "ttyS1");
    Pty pty;
    tree.PortTo("COM3", pty.SlavePath());

    struct Case {
        const char* name;
        bool present;
        std::string text;  // after the port's path and the dash
    };
    const Case cases[] = {
        {"COM5", true, "FT232R USB UART"}, {"COM6", true, "USB serial adapter"},
        {"COM9", true, "Arduino Uno"},     {"COM7", false, "no device"},  // unplugged: its node is gone
        {"COM1", true, "serial port"},     {"COM2", false, "no device"},  // a serial port with no UART behind it
        {"COM3", true, "pseudo-terminal"}, {"COM4", false, "no device"},  // the name leads nowhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortDevice device = DescribePortDevice(c.name);
        EXPECT_EQ(device.path, tree.PortPath(c.name));
        EXPECT_EQ(device.present, c.present);
        EXPECT_EQ(device.Text(), tree.PortPath(c.name) + " \xE2\x80\x94 " + c.text);
    }
    EXPECT_EQ(DescribePortDevice("COM12").Text(), "");
    EXPECT_EQ(DescribePortDevice(nullptr).Text(), "");
}

#endif

}  // namespace
