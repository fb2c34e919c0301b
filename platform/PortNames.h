#pragma once
// Which device a port name stands for.

#include <string>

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
