#include "cli/Progress.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Skips the blanks after the keyword and keeps those inside the text. With nothing left it returns
// an empty string and leaves the stream in a failed state.
std::string Rest(std::istringstream& words) {
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

// Gives the current step while the device is under way. "port" and "start" get wording of their
// own, because in those cases no step of the update itself failed.
std::string Result(const DeviceProgress& device) {
    if (!device.ended) return device.step;
    if (device.updated) return "updated";
    if (device.failedStep == "port") return "port not opened";
    if (device.failedStep == "start") return "not started";
    return "failed at " + device.failedStep;
}

// A total of 0, as before the first progress line, gives 0 instead of a division by zero. An
// updated device shows 100 whatever its last count was; 3 of 8 gives 300 / 8 = 37.
int Percent(const DeviceProgress& device) {
    if (device.ended && device.updated) return 100;
    return device.total > 0 ? std::min(100, device.done * 100 / device.total) : 0;
}

std::string ProgressLine(const DeviceProgress& device, size_t portWidth) {
    std::string line = device.port;
    line.resize(portWidth + 2, ' ');
    std::string result = Result(device);
    // Results of up to 10 characters fill the same width, which keeps the bars in one column; a
    // longer one pushes its own bar to the right.
    result.resize(std::max<size_t>(result.size(), 10) + 1, ' ');
    line += result;
    if (device.ended && !device.updated) return line;
    const int percent = Percent(device);
    // At 37 percent, 37 * 24 / 100 rounds down to 8, so the bar has 8 '#' and 16 '-'.
    const int filled = percent * kBarWidth / 100;
    line.append(1, '[').append(static_cast<size_t>(filled), '#').append(kBarWidth - filled, '-').append("] ");
    char figure[16];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    return line.append(figure);
}

size_t PortWidth(const std::vector<DeviceProgress>& devices) {
    size_t width = 0;
    for (const DeviceProgress& device : devices) width = std::max(width, device.port.size());
    return width;
}

}  // namespace

std::string Json(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

namespace {

// The image's fields of a JSON object, behind a comma; none for a device
// with no image named.
std::string ImageJson(const ChosenImage& image) {
    if (image.sent.sha256.empty()) return {};
    return ",\"image\":" + Json(image.source) + ",\"imageBlocks\":" + std::to_string(image.sent.blocks) +
           ",\"imageBytes\":" + std::to_string(image.sent.bytes) + ",\"sha256\":" + Json(image.sent.sha256);
}

std::string ImageLine(const ChosenImage& image) {
    return "image " + image.source + ": " + std::to_string(image.sent.blocks) + " blocks, " +
           std::to_string(image.sent.bytes) + " bytes, SHA-256 " + image.sent.sha256;
}

}  // namespace

void ShowImage(std::FILE* stream, const ChosenImage& image, bool json) {
    if (json)
        std::fprintf(stream, "{%s}\n", ImageJson(image).substr(1).c_str());
    else
        std::fprintf(stream, "%s\n", ImageLine(image).c_str());
    std::fflush(stream);
}

bool TakeWorkerLine(DeviceProgress& device, const std::string& line) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "device") {
        device.device = Rest(words);
    } else if (kind == "step") {
        device.step = Rest(words);
    } else if (kind == "progress") {
        words >> device.done >> device.total;
    } else if (kind == "reason") {
        device.reason = Rest(words);
    } else if (kind == "link") {
        words >> device.bootloaderVersion >> device.retried;
        if (device.bootloaderVersion == "-") device.bootloaderVersion.clear();
    } else if (kind == "result") {
        std::string result, step;
        words >> result >> step >> device.seconds >> device.blocks >> device.bytes;
        device.ended = true;
        device.updated = result == "updated";
        device.failedStep = step == "-" ? std::string() : step;
    } else {
        return false;
    }
    return !words.fail() || kind == "device" || kind == "step" || kind == "reason";
}

std::string AbandonedReason(const std::string& step) {
    // From the erase on, the device no longer holds what it held.
    const bool written = step != "starting" && step != "port" && step != "handshake";
    return written ? "abandoned at a second interrupt: the device is left partly written; update it again"
                   : "abandoned at a second interrupt, before the device was written";
}

ProgressView::ProgressView(std::FILE* stream, bool redrawable) : stream_(stream), redrawable_(redrawable) {}

void ProgressView::Show(const std::vector<DeviceProgress>& devices, bool force) {
    if (redrawable_) {
        const auto now = std::chrono::steady_clock::now();
        // A change skipped here is not lost as long as the caller keeps calling Show or ends with
        // a forced one. The first drawing never waits.
        if (!force && linesDrawn_ > 0 && now - drawnAt_ < kRedrawEvery) return;
        drawnAt_ = now;
        Redraw(devices);
        return;
    }
    told_.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string text = Result(devices[i]);
        // A step is told only when it differs from the last one told for that device, so progress
        // counts alone print nothing. "starting" is the initial value and not worth a line.
        if (text == told_[i] || text == "starting") continue;
        told_[i] = text;
        std::fprintf(stream_, "%s: %s\n", devices[i].port.c_str(), text.c_str());
    }
    std::fflush(stream_);
}

void ProgressView::Take(std::vector<DeviceProgress>& devices, size_t device, const std::string& line) {
    if (!TakeWorkerLine(devices[device], line)) Note(devices, line);  // what the worker says on standard error
    Show(devices);
}

void ProgressView::Note(const std::vector<DeviceProgress>& devices, const std::string& text) {
    if (redrawable_ && linesDrawn_ > 0) {
        // Over the devices' lines, which are drawn again below it.
        std::fprintf(stream_, "\x1b[%dA\r\x1b[K", linesDrawn_);
        // With the count at zero, Redraw neither moves the cursor up again nor skips the drawing
        // because the text is unchanged.
        linesDrawn_ = 0;
    }
    std::fprintf(stream_, "%s\n", text.c_str());
    if (redrawable_) Redraw(devices);
    std::fflush(stream_);
}

void ProgressView::Redraw(const std::vector<DeviceProgress>& devices) {
    const size_t width = PortWidth(devices);
    std::string lines;
    // Each row is erased before it is written, so a shorter text leaves no remains of a longer
    // one.
    for (const DeviceProgress& device : devices) lines += "\r\x1b[K" + ProgressLine(device, width) + "\n";
    if (linesDrawn_ > 0 && lines == drawn_) return;
    if (linesDrawn_ > 0) std::fprintf(stream_, "\x1b[%dA", linesDrawn_);
    std::fputs(lines.c_str(), stream_);
    drawn_ = lines;
    // The cursor now stands on the row below the last device, so the next drawing moves up by
    // exactly this many rows.
    linesDrawn_ = static_cast<int>(devices.size());
    std::fflush(stream_);
}

void Summarise(std::FILE* stream, const std::vector<DeviceProgress>& devices, bool json) {
    if (json) {
        for (const DeviceProgress& d : devices) {
            std::fprintf(stream, "{\"port\":%s,\"device\":%s,\"result\":%s,\"step\":%s,", Json(d.port).c_str(),
                         Json(d.device).c_str(), Json(d.updated ? "updated" : "failed").c_str(),
                         d.updated ? "null" : Json(d.failedStep).c_str());
            if (!d.reason.empty()) std::fprintf(stream, "\"reason\":%s,", Json(d.reason).c_str());
            std::fprintf(stream, "\"seconds\":%.1f,\"blocks\":%d,\"bytes\":%d%s}\n", d.seconds, d.blocks, d.bytes,
                         ImageJson(d.image).c_str());
        }
        std::fflush(stream);
        return;
    }
    if (!devices.empty() && !devices.front().image.sent.sha256.empty())
        std::fprintf(stream, "%s\n", ImageLine(devices.front().image).c_str());
    const size_t portWidth = PortWidth(devices);
    size_t deviceWidth = 0, resultWidth = 0;
    for (const DeviceProgress& d : devices) {
        deviceWidth = std::max(deviceWidth, d.device.size());
        resultWidth = std::max(resultWidth, Result(d).size());
    }
    for (const DeviceProgress& d : devices) {
        std::fprintf(stream, "%-*s  %-*s  %-*s  %6.1f s  %4d blocks", static_cast<int>(portWidth), d.port.c_str(),
                     static_cast<int>(deviceWidth), d.device.c_str(), static_cast<int>(resultWidth), Result(d).c_str(),
                     d.seconds, d.blocks);
        if (!d.reason.empty()) std::fprintf(stream, "  (%s)", d.reason.c_str());
        std::fprintf(stream, "\n");
    }
    std::fflush(stream);
}
