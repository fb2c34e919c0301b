// --list-ports: the serial ports, in words or as JSON.
#include "cli/view/PortList.h"

#include <algorithm>
#include <string>

#include "cli/text/JsonText.h"

std::string PortWords(const SerialPortInfo& port) {
    std::string text = port.kind;
    if (!port.vendorId.empty()) text += ", USB " + port.vendorId + ":" + port.productId;
    if (!port.serialNumber.empty()) text += ", serial " + port.serialNumber;
    if (!port.manufacturer.empty() && port.product.find(port.manufacturer) == std::string::npos)
        text += ", by " + port.manufacturer;
    if (!port.comName.empty() && port.comName != port.device) text += ", " + port.comName;
    if (!port.byId.empty())
        text += ", " + port.byId;
    else if (!port.byPath.empty())
        text += ", " + port.byPath;
    return text;
}

std::string AdapterJsonFields(const SerialPortInfo& port) {
    return ",\"kind\":" + JsonOrNull(port.kind) + ",\"usbVid\":" + JsonOrNull(port.vendorId) +
           ",\"usbPid\":" + JsonOrNull(port.productId) + ",\"usbSerial\":" + JsonOrNull(port.serialNumber) +
           ",\"usbProduct\":" + JsonOrNull(port.product) + ",\"usbManufacturer\":" + JsonOrNull(port.manufacturer);
}

void ShowPortList(std::FILE* stream, const std::vector<SerialPortInfo>& ports, bool json) {
    if (json) {
        for (const SerialPortInfo& port : ports)
            std::fprintf(stream, "{\"device\":%s,\"com\":%s,\"byId\":%s,\"byPath\":%s%s}\n", Json(port.device).c_str(),
                         JsonOrNull(port.comName).c_str(), JsonOrNull(port.byId).c_str(), JsonOrNull(port.byPath).c_str(),
                         AdapterJsonFields(port).c_str());
        return;
    }
    size_t width = 0;
    for (const SerialPortInfo& port : ports) width = std::max(width, port.device.size());
    for (const SerialPortInfo& port : ports)
        std::fprintf(stream, "%-*s  %s\n", static_cast<int>(width), port.device.c_str(), PortWords(port).c_str());
    if (ports.empty()) std::fputs("No serial port is there.\n", stream);
    std::fputs("\n", stream);
    for (const std::string& name : PortNames())
        std::fprintf(stream, "%-5s  %s\n", name.c_str(), DescribePortDevice(name.c_str()).Text().c_str());
}
