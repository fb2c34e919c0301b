// The closing summary of the updates, and the image shown.
#include "cli/view/Summary.h"

#include <algorithm>

#include "cli/text/JsonText.h"
#include "cli/text/TerminalText.h"
#include "cli/view/ProgressLine.h"
#include "platform/PrintableText.h"

namespace {

std::string ImageLine(const ChosenImage& image) {
    return PrintableText("image " + image.source + ": " + std::to_string(image.sent.blocks) + " blocks, " +
                         std::to_string(image.sent.bytes) + " bytes, SHA-256 " + image.sent.sha256);
}

}  // namespace

void ShowImage(std::FILE* stream, const ChosenImage& image, bool json) {
    if (json)
        std::fprintf(stream, "{\"image\":%s,\"imageBlocks\":%d,\"imageBytes\":%d,\"sha256\":%s}\n",
                     Json(image.source).c_str(), image.sent.blocks, image.sent.bytes, Json(image.sent.sha256).c_str());
    else
        std::fprintf(stream, "%s\n", ImageLine(image).c_str());
    std::fflush(stream);
}

void Summarise(std::FILE* stream, const std::vector<DeviceProgress>& devices, size_t columns) {
    if (columns == 0) columns = LineColumns(stream);
    if (!devices.empty() && !devices.front().image.sent.sha256.empty())
        std::fputs(Wrapped(ImageLine(devices.front().image), columns).c_str(), stream);
    const size_t portWidth = PortWidth(devices);
    size_t deviceWidth = 0, resultWidth = 0;
    for (const DeviceProgress& d : devices) {
        deviceWidth = std::max(deviceWidth, Columns(PrintableText(d.device)));
        resultWidth = std::max(resultWidth, Columns(ProgressWords(d)));
    }
    for (const DeviceProgress& d : devices) {
        std::string line = Padded(PrintableText(d.port), portWidth) + "  " +
                           Padded(PrintableText(d.device), deviceWidth) + "  " + Padded(ProgressWords(d), resultWidth);
        char figures[64];
        std::snprintf(figures, sizeof figures, "  %6.1f s  %4d blocks", d.seconds, d.blocks);
        line += figures;
        if (!d.updated) {
            const std::string state = d.deviceState.empty() ? "" : "; the device is " + d.deviceState;
            line += "  (" + PrintableText(d.reason + state) + ")";
        }
        std::fputs(Wrapped(line, columns).c_str(), stream);
    }
    std::fflush(stream);
}
