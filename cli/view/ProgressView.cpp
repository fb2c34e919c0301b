#include "cli/Progress.h"

#include <algorithm>
#include <utility>

#include "cli/JsonText.h"
#include "cli/TerminalText.h"
#include "platform/PrintableText.h"

namespace {

constexpr size_t kBarWidth = 24;
// A bar narrower than this says nothing the percentage does not.
constexpr size_t kNarrowestBar = 5;

constexpr char kPartialImage[] = "may hold a partial image: update it again";

// The first round is the handshake as every update has it; from the
// second on, the device has kept the tool waiting.
bool WaitingForBootloader(const DeviceProgress& device) {
    return !device.ended && device.step == "handshake" && device.round > 1;
}

std::string Result(const DeviceProgress& device) {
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

size_t PortWidth(const std::vector<DeviceProgress>& devices) {
    size_t width = 0;
    for (const DeviceProgress& device : devices) width = std::max(width, Columns(PrintableText(device.port)));
    return width;
}

void Fail(DeviceProgress& device, const std::string& reason, const char* state) {
    if (!device.ended || device.updated || device.answered) {
        device.failedStep = device.step;
        device.reason = reason;
        device.deviceState = state;
    }
    device.ended = true;
    device.updated = false;
    device.answered = false;
}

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

std::string TakeWorkerLine(DeviceProgress& device, const std::string& line, ProgressClock::time_point now) {
    if (!device.started) {
        device.started = true;
        if (device.startedAt == ProgressClock::time_point{}) device.startedAt = now;
    }
    device.lastHeardAt = now;
    const WorkerReportLine read = ReadWorkerReportLine(line);
    using Kind = WorkerReportLine::Kind;
    // After the result, or after a line that cannot be trusted, nothing the
    // worker says changes the device.
    if (device.ended && read.kind != Kind::NotReport && read.kind != Kind::Problem && read.kind != Kind::Trace) {
        if (!device.updated && !device.answered) return {};
        Fail(device, "its worker told more after its result", kPartialImage);
        return {};
    }
    switch (read.kind) {
    case Kind::Device: device.device = read.text; break;
    case Kind::Step:
        device.step = read.text;
        device.round = 0;
        break;
    case Kind::Round:
        device.round = static_cast<int>(read.done);
        device.rounds = static_cast<int>(read.total);
        break;
    case Kind::Progress:
        device.lineDone = read.done;
        device.lineTotal = read.total;
        device.blocks = read.result.blocks;
        device.bytes = read.result.bytes;
        break;
    case Kind::Problem: return "velko-firmware: " + device.port + ": " + read.text;
    case Kind::Trace: return read.text;
    case Kind::Link:
        device.bootloaderVersion = read.text;
        device.retried = static_cast<int>(read.done);
        break;
    case Kind::Result:
        device.ended = true;
        device.updated = read.result.updated;
        device.answered = read.result.answered;
        device.failedStep = read.result.step;
        device.reason = read.result.reason;
        device.deviceState = read.result.device;
        device.seconds = read.result.seconds;
        device.blocks = read.result.blocks;
        device.bytes = read.result.bytes;
        break;
    case Kind::Garbled: Fail(device, "its worker told a line that cannot be read", kPartialImage); break;
    case Kind::NotReport: return line;
    }
    return {};
}

namespace {

// The seconds of an update whose worker ended without telling them.
void SecondsUntil(DeviceProgress& device, ProgressClock::time_point endedAt) {
    if (device.startedAt != ProgressClock::time_point{} && endedAt > device.startedAt)
        device.seconds = std::chrono::duration<double>(endedAt - device.startedAt).count();
}

}  // namespace

void AbandonDevice(DeviceProgress& device, ProgressClock::time_point endedAt) {
    SecondsUntil(device, endedAt);
    device.ended = true;
    device.failedStep = device.step;
    device.reason = "abandoned at a second interrupt";
    // From the erase on, the device no longer holds what it held.
    const bool written = device.step != "starting" && device.step != "port" && device.step != "handshake";
    device.deviceState = written ? "left partly written: update it again" : "not touched";
}

void SettleDevice(DeviceProgress& device, const ProcessEnd& end, ProgressClock::time_point endedAt) {
    if (!device.ended) SecondsUntil(device, endedAt);
    const bool exitedWithZero = end.signal == 0 && end.exitStatus == 0;
    if (device.ended && (device.updated || device.answered) != exitedWithZero)
        Fail(device, "its worker " + end.InWords() + " after telling its result", kPartialImage);
    if (!device.ended) Fail(device, "its worker " + end.InWords() + " before telling its result", kPartialImage);
}

std::string ProgressWords(const DeviceProgress& device) { return Result(device); }

std::string ProgressLine(const DeviceProgress& device, size_t portWidth, size_t columns,
                         ProgressClock::time_point now) {
    return LabelledProgressLine(device, Padded(PrintableText(device.port), portWidth + 2), columns, now);
}

std::string LabelledProgressLine(const DeviceProgress& device, const std::string& label, size_t columns,
                                 ProgressClock::time_point now) {
    std::string line = label + Padded(PrintableText(Result(device)), 10) + " ";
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
        const std::string text = Result(devices[i]);
        if (text == told_[i] || text == "starting") continue;
        told_[i] = text;
        std::fputs(Wrapped(PrintableText(devices[i].port + ": " + text), LineColumns(stream_)).c_str(), stream_);
    }
    std::fflush(stream_);
}

void ProgressView::ShowWorkerLine(std::vector<DeviceProgress>& devices, size_t device, const std::string& line) {
    ShowTaken(devices, TakeWorkerLine(devices[device], line));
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

void Summarise(std::FILE* stream, const std::vector<DeviceProgress>& devices, size_t columns) {
    if (columns == 0) columns = LineColumns(stream);
    if (!devices.empty() && !devices.front().image.sent.sha256.empty())
        std::fputs(Wrapped(ImageLine(devices.front().image), columns).c_str(), stream);
    const size_t portWidth = PortWidth(devices);
    size_t deviceWidth = 0, resultWidth = 0;
    for (const DeviceProgress& d : devices) {
        deviceWidth = std::max(deviceWidth, Columns(PrintableText(d.device)));
        resultWidth = std::max(resultWidth, Columns(Result(d)));
    }
    for (const DeviceProgress& d : devices) {
        std::string line = Padded(PrintableText(d.port), portWidth) + "  " +
                           Padded(PrintableText(d.device), deviceWidth) + "  " + Padded(Result(d), resultWidth);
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
