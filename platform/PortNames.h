#pragma once
// The port names, and which device each stands for.

#include <string>
#include <vector>

// The names a user chooses among, in order: "COM1" to "COM11".
std::vector<std::string> PortNames();

// The device path that CreateFileA opens for "COM1" to "COM11" (exact text,
// nothing else); any other name, a null one included, gives the empty
// string, so that a name is never used as a path of its own.
//
// On Windows "COMn" is the device \\.\COMn (plain "COM10" does not open).
// Elsewhere, when VELKO_COM_DIR is set and not empty, "COMn" is the entry of
// that name in that directory (typically a symlink to a pty or a USB
// adapter); otherwise COM1-4 are /dev/ttyS0-3, COM5-8 /dev/ttyUSB0-3 and
// COM9-11 /dev/ttyACM0-2.
std::string PortDevicePath(const char* name);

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

#ifndef _WIN32
// Where the kernel's device tree is read: /sys, or with an empty root. Tests
// point it at a tree of their own; the tool never calls it.
void SetSysfsRoot(const std::string& root);
#endif
