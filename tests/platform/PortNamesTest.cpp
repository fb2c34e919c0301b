#include "platform/PortNames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TestFolders.h"
#endif

namespace {

struct NameCase {
    const char* name;
    const char* path;  // without VELKO_COM_DIR; "" when no port
    const char* com;   // the COM name it is, for VELKO_COM_DIR; "" when none
};

// Names that are no port anywhere.
const char* const kNoPorts[] = {"", "COM", "COM0", "COM01", "COM1 ", " COM1", "COM1a", "COMx", "COM\n1", "COM1\t"};

#ifdef _WIN32

const NameCase kNames[] = {
    {"COM1", "\\\\.\\COM1", "COM1"},
    {"com11", "\\\\.\\COM11", "COM11"},
    {"COM12", "\\\\.\\COM12", "COM12"},
    {"CoM256", "\\\\.\\COM256", "COM256"},
    {"\\\\.\\COM23", "\\\\.\\COM23", "COM23"},
    {"\\\\.\\com7", "\\\\.\\COM7", "COM7"},
    {"COM257", "", ""},
    {"/dev/ttyS0", "", ""},
    {"\\\\.\\COM0", "", ""},
    {"\\\\?\\COM1", "", ""},
};

// Tier of PortNames: unit
TEST(PortNames, WindowsOpensTheDeviceNamespace) {
    // Plain "COM10" does not open on Windows; \\.\COM10 does.
    for (const NameCase& c : kNames) EXPECT_EQ(PortDevicePath(c.name), c.path) << '"' << c.name << '"';
    for (const char* name : kNoPorts) EXPECT_EQ(PortDevicePath(name), "") << '"' << name << '"';
    EXPECT_EQ(PortDevicePath(nullptr), "");
}

#else

const NameCase kNames[] = {
    {"COM1", "/dev/ttyS0", "COM1"},
    {"COM4", "/dev/ttyS3", "COM4"},
    {"com5", "/dev/ttyUSB0", "COM5"},
    {"COM8", "/dev/ttyUSB3", "COM8"},
    {"Com9", "/dev/ttyACM0", "COM9"},
    {"COM11", "/dev/ttyACM2", "COM11"},
    {"COM12", "", ""},
    {"COM99", "", ""},
    // A path is the device it names, whatever folder it is in.
    {"/dev/ttyUSB7", "/dev/ttyUSB7", ""},
    {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", ""},
    {"./COM1", "./COM1", ""},
    {"ttyUSB0", "", ""},
};

TEST(PortNames, FixedMappingWithoutComDir) {
    unsetenv("VELKO_COM_DIR");
    for (const NameCase& c : kNames) EXPECT_EQ(PortDevicePath(c.name), c.path) << '"' << c.name << '"';
    for (const char* name : kNoPorts) EXPECT_EQ(PortDevicePath(name), "") << '"' << name << '"';
    EXPECT_EQ(PortDevicePath(nullptr), "");
}

TEST(PortNames, ComDirNamesItsEntriesAndIsReadAtEveryCall) {
    setenv("VELKO_COM_DIR", "/tmp/a", 1);
    for (const NameCase& c : kNames) {
        const std::string expected = c.com[0] != '\0' ? std::string("/tmp/a/") + c.com : c.path;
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
        SetDeviceFolder(folder_.Make("dev"));
        SetSysfsRoot((root_ / "sys").string());
        setenv("VELKO_COM_DIR", folder_.Make("ports").c_str(), 1);
    }
    ~DeviceTree() {
        SetSysfsRoot("");
        SetDeviceFolder("");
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
    // A USB device at `path` below sys/devices, with a product name and a
    // serial number if given.
    void UsbDevice(const std::string& path, const std::string& product, const std::string& vendor = "0403",
                   const std::string& productId = "6001", const std::string& serial = "") {
        const std::filesystem::path device = root_ / "sys/devices" / path;
        std::filesystem::create_directories(device);
        std::ofstream(device / "idVendor") << vendor << "\n";
        std::ofstream(device / "idProduct") << productId << "\n";
        if (!product.empty()) std::ofstream(device / "product") << product << "\n";
        if (!serial.empty()) std::ofstream(device / "serial") << serial << "\n";
    }
    // A USB adapter's tty, its node there, below a USB device of its own.
    void Adapter(const std::string& tty, const std::string& product, const std::string& vendor,
                 const std::string& productId, const std::string& serial) {
        const std::string usb = "pci0000:00/usb1/1-" + tty;
        UsbDevice(usb, product, vendor, productId, serial);
        Tty(tty, usb + "/1-" + tty + ":1.0/" + tty);
        std::ofstream(root_ / "dev" / tty);
    }
    // The device node's stable name in dev/serial/<kind>.
    void StableLink(const std::string& kind, const std::string& name, const std::string& tty) {
        std::filesystem::create_directories(root_ / "dev/serial" / kind);
        std::filesystem::create_symlink("../../" + tty, root_ / "dev/serial" / kind / name);
    }
    std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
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

// Every port there is, beyond COM1 to COM11, with its adapter's identity
// and stable name; and the ports an adapter's identity picks.
TEST(PortDevices, EveryPortIsListedAndPickedByItsAdaptersIdentity) {
    DeviceTree tree;
    tree.Adapter("ttyUSB0", "FT232R USB UART", "0403", "6001", "A50285BI");
    tree.Adapter("ttyUSB1", "FT232R USB UART", "0403", "6001", "A9XK21QZ");
    tree.Adapter("ttyUSB10", "", "0403", "6001", "FT0010");
    tree.Adapter("ttyUSB2", "", "067b", "2303", "");
    tree.Adapter("ttyACM0", "Arduino Uno", "2341", "0043", "7533131");
    tree.Tty("ttyUSB3", "pci0000:00/usb1/1-9/1-9:1.0/ttyUSB3");  // unplugged: its node is gone
    tree.Tty("ttyS0", "pnp0/00:01", "4");
    tree.Tty("ttyS1", "platform/serial8250", "0");  // no UART behind it
    std::filesystem::create_directories(std::filesystem::path(tree.Dev("")) / "../sys/class/tty/tty0");  // a console
    std::ofstream(tree.Dev("ttyS0"));
    std::ofstream(tree.Dev("ttyS1"));
    tree.StableLink("by-id", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    tree.StableLink("by-path", "pci-0000:00:14.0-usb-0:1:1.0-port0", "ttyUSB0");
    tree.StableLink("by-path", "pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB2");
    tree.PortTo("COM5", tree.Dev("ttyUSB0"));
    Pty pty;
    tree.PortTo("COM3", pty.SlavePath());
    tree.PortTo("COM4", pty.SlavePath());  // listed once, under its first name

    const std::vector<SerialPortInfo> ports = ListSerialPorts();
    std::vector<std::string> devices;
    for (const SerialPortInfo& port : ports) devices.push_back(port.device);
    EXPECT_EQ(devices, (std::vector<std::string>{tree.Dev("ttyACM0"), tree.Dev("ttyS0"), tree.Dev("ttyUSB0"),
                                                 tree.Dev("ttyUSB1"), tree.Dev("ttyUSB2"), tree.Dev("ttyUSB10"),
                                                 pty.SlavePath()}));
    ASSERT_EQ(ports.size(), 7u);
    const SerialPortInfo& ftdi = ports[2];
    EXPECT_EQ(ftdi.kind, "FT232R USB UART");
    EXPECT_EQ(ftdi.vendorId + ":" + ftdi.productId + " " + ftdi.serialNumber, "0403:6001 A50285BI");
    EXPECT_EQ(ftdi.comName, "COM5");
    EXPECT_EQ(ftdi.byId, tree.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    EXPECT_EQ(ftdi.byPath, tree.Dev("serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"));
    EXPECT_EQ(ports[4].kind, "USB serial adapter");
    EXPECT_EQ(ports[4].serialNumber, "");
    EXPECT_EQ(ports[1].kind, "serial port");
    EXPECT_EQ(ports[1].vendorId, "");
    EXPECT_EQ(ports[6].kind, "pseudo-terminal");
    EXPECT_EQ(ports[6].comName, "COM3");

    struct Case {
        const char* name;
        std::vector<std::string> ttys;
    };
    const Case cases[] = {
        {"usb:0403:6001", {"ttyUSB0", "ttyUSB1", "ttyUSB10"}},
        {"USB:0403:6001:A9XK21QZ", {"ttyUSB1"}},
        {"usb:2341:43", {"ttyACM0"}},
        {"usb:067B:2303", {"ttyUSB2"}},
        {"usb:0403:6001:a9xk21qz", {}},  // serial numbers are compared exactly
        {"usb:0403:6015", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbIdentity identity;
        ASSERT_TRUE(ParseUsbIdentity(c.name, identity));
        std::vector<std::string> picked, expected;
        for (const SerialPortInfo& port : PortsWithUsbIdentity(ports, identity)) picked.push_back(port.device);
        for (const std::string& tty : c.ttys) expected.push_back(tree.Dev(tty));
        EXPECT_EQ(picked, expected);
    }
}

#endif

}  // namespace
