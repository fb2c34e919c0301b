// A worker's report lines read into its device's progress, and how the update ended.
#include "cli/report/DeviceProgress.h"

#include "cli/report/WorkerReport.h"

namespace {

constexpr char kPartialImage[] = "may hold a partial image: update it again";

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

}  // namespace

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
