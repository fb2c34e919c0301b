#pragma once
// The port names, which device each stands for, and the serial ports the
// machine has.

#include <string>
#include <vector>

// The names a user chooses among in the window, in order: "COM1" to "COM11".
std::vector<std::string> PortNames();

// The device path that CreateFileA opens for a port name; any other name,
// a null one and one with control characters included, gives the empty
// string, so that a name is never used as a path of its own by mistake.
//
// "COMn" is taken in any case ("com5" too), without leading zeros.
// On Windows "COM1" to "COM256" and "\\.\COMn" are the device \\.\COMn
// (plain "COM10" does not open).
// Elsewhere, when VELKO_COM_DIR is set and not empty, "COM1" to "COM11" are
// the entries COMn of that directory (typically symlinks to a pty or a USB
// adapter); otherwise COM1-4 are /dev/ttyS0-3, COM5-8 /dev/ttyUSB0-3 and
// COM9-11 /dev/ttyACM0-2. Any name with a '/' in it is a device's path as it
// stands: /dev/ttyUSB7, /dev/serial/by-id/..., a pseudo-terminal.
std::string PortDevicePath(const char* name);

// The forms a port name takes here, for a user who gave none of them.
const char* PortNameForms();

// What a port name stands for, for a user choosing among the names: the
// device, whether it is there now, and what it is.
struct PortDevice {
    std::string path;      // as PortDevicePath gives it; empty for a name that is no port
    bool present = false;  // the device is there now
    // What it is, where the kernel tells: a USB adapter's product name
    // ("FT232R USB UART"), else "USB serial adapter", "serial port",
    // "pseudo-terminal" or "serial device". Empty when not present.
    std::string kind;

    // One line: "/dev/ttyUSB0 — FT232R USB UART", "/dev/ttyS1 — no device"
    // (an em dash, in UTF-8); empty when the path is.
    std::string Text() const;
};

// Linux: the device is looked up, links followed, in the kernel's device
// tree (/sys); a serial port without a UART behind it counts as not there.
// Windows: the system's COM device, there while a port or an adapter has
// the name; which adapter it is, the Device Manager shows.
PortDevice DescribePortDevice(const char* name);

// A serial port the machine has now.
struct SerialPortInfo {
    // The name to open it by: Linux /dev/ttyUSB0 (a pty as /dev/pts/N),
    // Windows COM23.
    std::string device;
    std::string comName;  // Linux: the name of COM1 to COM11 that stands for it, if one does
    std::string byId;     // Linux: its link in /dev/serial/by-id, if it has one
    std::string byPath;   // Linux: its link in /dev/serial/by-path, if it has one
    std::string kind;     // as PortDevice's
    // A USB adapter's identity and names, as far as it has them; the ids
    // in four lower-case hex digits.
    std::string vendorId;
    std::string productId;
    std::string serialNumber;
    std::string product;
    std::string manufacturer;
};

// Every serial port there is now, in the order of their names (ttyS2 before
// ttyS10, COM2 before COM10). Linux: every tty in the kernel's device tree
// with hardware behind it, and the pseudo-terminals that a COM name stands
// for; Windows: every COM port of the system's device information, and any
// other COM name the system knows.
std::vector<SerialPortInfo> ListSerialPorts();

// A USB adapter's identity as users give it: "usb:VVVV:PPPP" or
// "usb:VVVV:PPPP:SERIAL", vendor and product id in hex digits of any case.
struct UsbIdentity {
    std::string vendorId;  // four lower-case hex digits
    std::string productId;
    std::string serialNumber;  // empty: any
};

// Whether name has that form ("usb:" in any case); identity then holds it.
bool ParseUsbIdentity(const std::string& name, UsbIdentity& identity);

// The ports among `ports` whose adapter has that identity, the serial number
// compared exactly where it is given.
std::vector<SerialPortInfo> PortsWithUsbIdentity(const std::vector<SerialPortInfo>& ports, const UsbIdentity& identity);

#ifndef _WIN32
// Where the kernel's device tree is read (/sys) and where the device nodes
// and their stable links are (/dev). Tests point them at trees of their own;
// the tool never calls them. An empty folder gives the system's back.
void SetSysfsRoot(const std::string& root);
void SetDeviceFolder(const std::string& folder);
#endif
