// The worker's side of its conversation with its parent, and the record it keeps should the parent end.
#include "cli/worker/ParentChannel.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/options/ChosenImage.h"
#include "cli/record/UpdateRecord.h"
#include "cli/report/DeviceProgress.h"
#include "cli/report/WorkerReport.h"
#include "platform/ChildProcess.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "update/SentImage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the update's thread and the one that hears the parent, which may
// still be waiting for a word as the process ends: made once and never
// destroyed, so that a word heard then finds it whole.
struct Channel {
    std::mutex lock;
    std::condition_variable heard;
    bool eraseBegun = false;
    bool recordKept = false;
    bool parentEnded = false;
    std::string logPath;
    UpdateRecord record;  // begun as the worker starts
    DeviceProgress told;  // what the worker told so far, taken as its parent takes it
    Clock::time_point startedAt;
};

Channel& channel = *new Channel;

// With `channel` held.
void Send(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    TakeWorkerLine(channel.told, line);
}

// With `channel` held: a stop before the erase leaves the device as it was,
// and ends the update now.
[[noreturn]] void StopUntouched() {
    Send(ResultReportLine({.updated = false,
                           .step = "handshake",
                           .seconds = std::chrono::duration<double>(Clock::now() - channel.startedAt).count(),
                           .blocks = 0,
                           .bytes = 0,
                           .reason = "stopped at an interrupt before its erase began",
                           .device = "not touched"}));
    EndWorkerNow(1);
}

void HearParent() {
    std::string line;
    while (ReadParentLine(line)) {
        const ParentWord word = ReadParentWord(line);
        const std::lock_guard<std::mutex> hold(channel.lock);
        if (word.kind == ParentWord::Kind::Stop && !channel.eraseBegun && !channel.told.ended) StopUntouched();
        if (word.kind == ParentWord::Kind::Kept) channel.recordKept = true;
        channel.heard.notify_all();
    }
    const std::lock_guard<std::mutex> hold(channel.lock);
    channel.parentEnded = true;
    channel.heard.notify_all();
}

}  // namespace

bool OpenParentChannel(const std::string& port, const std::string& device) {
    channel.startedAt = Clock::now();
    std::string line;
    if (!ReadParentLine(line)) return false;
    const ParentWord word = ReadParentWord(line);
    if (word.kind != ParentWord::Kind::RecordPlace) return false;
    channel.logPath = word.logPath;
    ChosenImage image;
    image.source = word.imageName;
    // The adapter is looked up only should the record be the worker's to keep.
    channel.record = BeginRecord(port, device, image, {});
    // The record the parent began, should it be this worker's to keep.
    channel.record.start = WallClock::time_point(std::chrono::milliseconds(word.startMs));
    channel.record.boardId = word.boardId;
    channel.record.tags = word.tags;
    channel.told.port = port;
    std::thread(HearParent).detach();
    return true;
}

void SendToParent(const std::string& line) {
    const std::lock_guard<std::mutex> hold(channel.lock);
    Send(line);
}

void EraseBegins() {
    const std::lock_guard<std::mutex> hold(channel.lock);
    channel.eraseBegun = true;
}

void SeeRecordKept() {
    std::unique_lock<std::mutex> hold(channel.lock);
    if (channel.logPath.empty()) return;
    channel.heard.wait(hold, [] { return channel.recordKept || channel.parentEnded; });
    if (channel.recordKept) return;
    // Its parent has ended: nobody else can tell what became of the device,
    // unless it kept the record a moment before it ended.
    UpdateRecord& record = channel.record;
    if (LogHoldsRecord(channel.logPath, record)) return;
    record.image.sent = DescribeSentImage();
    record.adapter = AdapterOf(record.device.port, record.device.device, ListSerialPorts());
    UpdateRecords log;
    std::string problem;
    if (log.Open(channel.logPath, false, problem)) KeepRecord(log, record, channel.told, problem);
}
