#include "platform/PortNames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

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

#endif

}  // namespace
