// --probe's results, a line per port or as JSON.
#include "cli/view/Probe.h"

#include <algorithm>
#include <string>

#include "cli/text/JsonText.h"
#include "cli/text/TerminalText.h"
#include "cli/view/PortList.h"
#include "platform/BuildVersion.h"
#include "platform/PrintableText.h"

namespace {

std::string Outcome(const DeviceProgress& d) {
    if (d.answered) return "answered";
    if (d.failedStep == "port") return "port not opened";
    if (d.failedStep == "handshake") return "no answer";
    return "failed at " + d.failedStep;
}

std::string Adapter(const SerialPortInfo& adapter) {
    return adapter.device.empty() ? "adapter not known" : PortWords(adapter);
}

}  // namespace

void ShowProbes(std::FILE* stream, const std::vector<UpdateRecord>& probes, bool json) {
    if (json) {
        for (const UpdateRecord& probe : probes) {
            const DeviceProgress& d = probe.device;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", d.seconds);
            const std::string line =
                "{\"port\":" + Json(d.port) + ",\"device\":" + JsonOrNull(d.device) +
                ",\"result\":" + Json(d.answered ? "answered" : "failed") +
                ",\"step\":" + (d.answered ? "null" : JsonOrNull(d.failedStep)) +
                ",\"reason\":" + (d.answered ? "null" : JsonOrNull(d.reason)) +
                ",\"bootloaderVersion\":" + JsonOrNull(d.bootloaderVersion) + AdapterJsonFields(probe.adapter) +
                ",\"seconds\":" + seconds + ",\"start\":" + Json(UtcTime(probe.start)) +
                ",\"end\":" + Json(UtcTime(probe.end)) + ",\"toolVersion\":" + Json(VELKO_VERSION) +
                ",\"tags\":" + TagsJson(probe.tags) + "}\n";
            std::fputs(line.c_str(), stream);
        }
        std::fflush(stream);
        return;
    }
    size_t portWidth = 0, deviceWidth = 0, outcomeWidth = 0, versionWidth = 0;
    for (const UpdateRecord& probe : probes) {
        portWidth = std::max(portWidth, Columns(PrintableText(probe.device.port)));
        deviceWidth = std::max(deviceWidth, Columns(PrintableText(probe.device.device)));
        outcomeWidth = std::max(outcomeWidth, Columns(Outcome(probe.device)));
        versionWidth = std::max(versionWidth, std::max<size_t>(1, Columns(probe.device.bootloaderVersion)));
    }
    for (const UpdateRecord& probe : probes) {
        const DeviceProgress& d = probe.device;
        const std::string version = d.bootloaderVersion.empty() ? "-" : d.bootloaderVersion;
        std::string line = Padded(PrintableText(d.port), portWidth) + "  " + Padded(PrintableText(d.device), deviceWidth) +
                           "  " + Padded(Outcome(d), outcomeWidth) + "  bootloader " + Padded(version, versionWidth) +
                           "  " + PrintableText(Adapter(probe.adapter));
        if (!d.answered) line += "  (" + PrintableText(d.reason) + ")";
        std::fprintf(stream, "%s\n", line.c_str());
    }
    std::fflush(stream);
}
