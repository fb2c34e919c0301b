// A device's progress in one line: words, figure, bar, time left.
#include "cli/view/ProgressLine.h"

#include <algorithm>

#include "cli/text/TerminalText.h"
#include "platform/PrintableText.h"

namespace {

constexpr size_t kBarWidth = 24;
// A bar narrower than this says nothing the percentage does not.
constexpr size_t kNarrowestBar = 5;

// The first round is the handshake as every update has it; from the
// second on, the device has kept the tool waiting.
bool WaitingForBootloader(const DeviceProgress& device) {
    return !device.ended && device.step == "handshake" && device.round > 1;
}

int Percent(const DeviceProgress& device) {
    if (device.ended && device.updated) return 100;
    if (device.lineTotal <= 0) return 0;
    // 100 % is the word "updated", never a figure.
    return static_cast<int>(std::min<long long>(99, device.lineDone * 100 / device.lineTotal));
}

// The time still to come: the line time left, at the pace the device has
// kept so far.
std::string TimeLeft(const DeviceProgress& device, ProgressClock::time_point now) {
    if (device.ended || !device.started || device.lineDone <= 0 || device.lineTotal <= 0) return {};
    const double elapsed = std::chrono::duration<double>(now - device.startedAt).count();
    const double left = static_cast<double>(device.lineTotal - device.lineDone) * elapsed / device.lineDone;
    return MinutesAndSeconds(std::max(0LL, static_cast<long long>(left + 0.5))) + " left";
}

}  // namespace

std::string ProgressWords(const DeviceProgress& device) {
    if (WaitingForBootloader(device))
        return "waiting for the bootloader: round " + std::to_string(device.round) + " of " +
               std::to_string(device.rounds);
    if (!device.ended) return device.step;
    if (device.updated) return "updated";
    if (device.answered) return "answered";
    if (device.failedStep == "port") return "port not opened";
    if (device.failedStep == "start") return "not started";
    return "failed at " + device.failedStep;
}

size_t PortWidth(const std::vector<DeviceProgress>& devices) {
    size_t width = 0;
    for (const DeviceProgress& device : devices) width = std::max(width, Columns(PrintableText(device.port)));
    return width;
}

std::string ProgressLine(const DeviceProgress& device, size_t portWidth, size_t columns,
                         ProgressClock::time_point now) {
    return LabelledProgressLine(device, Padded(PrintableText(device.port), portWidth + 2), columns, now);
}

std::string LabelledProgressLine(const DeviceProgress& device, const std::string& label, size_t columns,
                                 ProgressClock::time_point now) {
    std::string line = label + Padded(PrintableText(ProgressWords(device)), 10) + " ";
    // A device that keeps the tool waiting has no progress to show but the round.
    if ((!device.ended || device.updated) && !WaitingForBootloader(device)) {
        char figure[16];
        std::snprintf(figure, sizeof figure, "%3d%%", Percent(device));
        std::string after = figure;
        if (const std::string left = TimeLeft(device, now); !left.empty()) after += "  " + left;
        // The bar takes what the terminal's width leaves, up to its own.
        const size_t used = Columns(line) + Columns(after) + 3;
        const size_t bar = columns > used ? std::min(kBarWidth, columns - used) : 0;
        if (bar >= kNarrowestBar) {
            const size_t filled = static_cast<size_t>(Percent(device)) * bar / 100;
            line.append(1, '[').append(filled, '#').append(bar - filled, '-').append("] ");
        }
        line += after;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return FirstColumns(line, columns);
}
