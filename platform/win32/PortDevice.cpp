// What stands behind a port name on Windows, and which COM ports there are:
// the system's COM devices and its device information (SetupAPI).

#include "platform/SerialServices.h"
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>

#include <algorithm>

#include "platform/PortNames.h"
#include "platform/WideText.h"

namespace {

// The setup class of serial and parallel ports: {4d36e978-e325-11ce-bfc1-08002be10318}.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// The product name the adapter itself reports ("FT232R USB UART"), where
// the driver's description says only "USB Serial Port".
constexpr DEVPROPKEY kBusReportedDescription = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
constexpr int kLastComNumber = 256;

bool ComDeviceKnown(const std::string& name) {
    std::wstring wide;
    wchar_t target[1024];
    return ToWide(name, wide) && QueryDosDeviceW(wide.c_str(), target, 1024) != 0;
}

std::string RegistryProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return ToUtf8(text);
}

std::string BusReportedDescription(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    wchar_t text[512] = {};
    DEVPROPTYPE type = 0;
    if (!SetupDiGetDevicePropertyW(devices, &device, &kBusReportedDescription, &type, reinterpret_cast<BYTE*>(text),
                                   sizeof text - sizeof(wchar_t), nullptr, 0) ||
        type != DEVPROP_TYPE_STRING)
        return {};
    return ToUtf8(text);
}

std::string PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const bool read =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(key);
    return read ? ToUtf8(name) : std::string();
}

std::string InstanceId(DEVINST instance) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    return CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? ToUtf8(id) : std::string();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The four hex digits after `key` ("VID_") in an instance id, lower case.
std::string IdAfter(const std::string& upperId, const std::string& originalId, const char* key) {
    const size_t at = upperId.find(key);
    if (at == std::string::npos || at + 4 + 4 > originalId.size()) return {};
    const std::string digits = originalId.substr(at + 4, 4);
    return digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos ? Lower(digits) : std::string();
}

// A USB adapter's identity from its instance id: "USB\VID_0403&PID_6001\A50285BI",
// or an FTDI driver's "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", whose
// serial number carries the port's letter. An interface of a composite
// device (MI_00) has a made-up instance; its parent, the device, carries the
// serial number.
void ReadUsbIdentity(DEVINST instance, SerialPortInfo& port) {
    std::string id = InstanceId(instance);
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    port.vendorId = IdAfter(upper, id, "VID_");
    port.productId = IdAfter(upper, id, "PID_");
    if (port.vendorId.empty() || port.productId.empty()) {
        port.vendorId.clear();
        port.productId.clear();
        return;
    }
    if (upper.rfind("FTDIBUS\\", 0) == 0) {
        const size_t plus = id.find('+', upper.find("PID_"));
        const size_t slash = id.find('\\', plus == std::string::npos ? id.size() : plus);
        if (plus != std::string::npos && slash != std::string::npos)
            port.serialNumber = id.substr(plus + 1, slash - plus - 1);
        return;
    }
    DEVINST parent = 0;
    if (upper.find("&MI_") != std::string::npos && CM_Get_Parent(&parent, instance, 0) == CR_SUCCESS) {
        id = InstanceId(parent);
        upper = id;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const size_t slash = id.rfind('\\');
    // Windows makes up an instance ("6&2f3c...&0&1") for a device without a
    // serial number; those hold '&'.
    if (upper.rfind("USB\\", 0) == 0 && slash != std::string::npos && id.find('&', slash) == std::string::npos)
        port.serialNumber = id.substr(slash + 1);
}

int ComNumber(const std::string& name) {
    if (name.size() < 4 || Lower(name.substr(0, 3)) != "com") return 0;
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > kLastComNumber) return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

}  // namespace

PortDevice DescribePortDevice(const char* name) {
    PortDevice device;
    device.path = PortDevicePath(name);
    if (device.path.empty()) return device;
    // The system knows a COM name while a port or an adapter has it.
    device.present = ComDeviceKnown(device.path.substr(4));
    if (device.present) device.kind = "serial port";
    return device;
}

std::vector<SerialPortInfo> ListSerialPorts() {
    std::vector<SerialPortInfo> ports;
    HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
            SerialPortInfo port;
            port.device = PortNameOf(devices, device);
            // The ports class holds printer ports (LPT1) too.
            if (ComNumber(port.device) == 0) continue;
            port.comName = port.device;
            ReadUsbIdentity(device.DevInst, port);
            port.manufacturer = RegistryProperty(devices, device, SPDRP_MFG);
            port.product = BusReportedDescription(devices, device);
            if (port.product.empty()) port.product = RegistryProperty(devices, device, SPDRP_DEVICEDESC);
            port.kind = !port.product.empty()    ? port.product
                        : !port.vendorId.empty() ? "USB serial adapter"
                                                 : "serial port";
            ports.push_back(port);
        }
        SetupDiDestroyDeviceInfoList(devices);
    }
    // Ports that no device information tells of, as Wine's: the names the
    // system knows.
    for (int number = 1; number <= kLastComNumber; ++number) {
        const std::string name = "COM" + std::to_string(number);
        const bool listed = std::any_of(ports.begin(), ports.end(),
                                        [&](const SerialPortInfo& port) { return ComNumber(port.device) == number; });
        if (listed || !ComDeviceKnown(name)) continue;
        SerialPortInfo port;
        port.device = name;
        port.comName = name;
        port.kind = "serial port";
        ports.push_back(port);
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return ComNumber(a.device) < ComNumber(b.device);
    });
    return ports;
}
