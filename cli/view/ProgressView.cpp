// The devices' progress on standard error, redrawn in place or told line by line.
#include "cli/view/ProgressView.h"

#include <utility>

#include "cli/text/TerminalText.h"
#include "cli/view/ProgressLine.h"
#include "platform/PrintableText.h"

ProgressView::ProgressView(std::FILE* stream, bool redrawable, int columns, bool quiet)
    : stream_(stream), redrawable_(redrawable && !quiet), columns_(columns), quiet_(quiet), block_(stream) {}

void ProgressView::Show(const std::vector<DeviceProgress>& devices, bool force) {
    if (quiet_) return;
    if (redrawable_) {
        if (block_.Due(force)) Redraw(devices);
        return;
    }
    told_.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string text = ProgressWords(devices[i]);
        if (text == told_[i] || text == "starting") continue;
        told_[i] = text;
        std::fputs(Wrapped(PrintableText(devices[i].port + ": " + text), LineColumns(stream_)).c_str(), stream_);
    }
    std::fflush(stream_);
}

void ProgressView::ShowTaken(const std::vector<DeviceProgress>& devices, const std::string& aside) {
    if (!aside.empty()) PrintAbove(devices, aside);
    Show(devices);
}

void ProgressView::PrintAbove(const std::vector<DeviceProgress>& devices, const std::string& text) {
    // Over the devices' lines, which are drawn again below it.
    if (redrawable_) block_.Lift();
    std::fputs(Wrapped(PrintableText(text), LineColumns(stream_)).c_str(), stream_);
    if (redrawable_) Redraw(devices);
    std::fflush(stream_);
}

void ProgressView::Redraw(const std::vector<DeviceProgress>& devices) {
    const size_t columns = block_.Width(columns_);
    const size_t portWidth = PortWidth(devices);
    const auto now = ProgressClock::now();
    std::vector<std::string> lines;
    for (const DeviceProgress& device : devices) lines.push_back(ProgressLine(device, portWidth, columns, now));
    if (block_.Drawn() && lines == drawn_) return;
    block_.Draw(lines);
    drawn_ = std::move(lines);
}
