#include "cli/PortList.h"

#include <algorithm>
#include <string>

#include "cli/JsonText.h"

namespace {

// "FT232R USB UART, USB 0403:6001, serial A50285BI, COM5, /dev/serial/by-id/..."
std::string Description(const SerialPortInfo& port) {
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

}  // namespace

void ShowPortList(std::FILE* stream, const std::vector<SerialPortInfo>& ports, bool json) {
    if (json) {
        for (const SerialPortInfo& port : ports)
            std::fprintf(stream,
                         "{\"device\":%s,\"com\":%s,\"by_id\":%s,\"by_path\":%s,\"kind\":%s,\"vid\":%s,\"pid\":%s,"
                         "\"serial\":%s,\"product\":%s,\"manufacturer\":%s}\n",
                         Json(port.device).c_str(), JsonOrNull(port.comName).c_str(), JsonOrNull(port.byId).c_str(),
                         JsonOrNull(port.byPath).c_str(), Json(port.kind).c_str(), JsonOrNull(port.vendorId).c_str(),
                         JsonOrNull(port.productId).c_str(), JsonOrNull(port.serialNumber).c_str(),
                         JsonOrNull(port.product).c_str(), JsonOrNull(port.manufacturer).c_str());
        return;
    }
    size_t width = 0;
    for (const SerialPortInfo& port : ports) width = std::max(width, port.device.size());
    for (const SerialPortInfo& port : ports)
        std::fprintf(stream, "%-*s  %s\n", static_cast<int>(width), port.device.c_str(), Description(port).c_str());
    if (ports.empty()) std::fputs("No serial port is there.\n", stream);
    std::fputs("\n", stream);
    for (const std::string& name : PortNames())
        std::fprintf(stream, "%-5s  %s\n", name.c_str(), DescribePortDevice(name.c_str()).Text().c_str());
}
