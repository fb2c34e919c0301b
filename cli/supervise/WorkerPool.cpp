// The worker pool: a slot per device, from its worker's start to its settled end.
#include "cli/supervise/WorkerPool.h"

#include <algorithm>

#include "cli/report/WorkerReport.h"
#include "cli/view/ProgressLine.h"

void WorkerPool::Begin(WorkerSlot& slot, const std::string& port, const ChosenImage& image,
                       const std::vector<SerialPortInfo>& adapters, const RecordTags& tags,
                       const std::string& boardId) {
    slot.progress = DeviceProgress{};
    slot.progress.port = port;
    slot.progress.image = image;
    slot.progress.startedAt = ProgressClock::now();
    slot.progress.device = PortDevicePath(port.c_str());
    slot.record = BeginRecord(port, slot.progress.device, image, adapters);
    slot.record.tags = tags;
    slot.record.boardId = boardId;
    slot.recorded = false;
}

void WorkerPool::Start(WorkerSlot& slot, const std::vector<std::string>& arguments) {
    slot.worker = std::make_unique<ChildProcess>();
    std::string error;
    if (slot.worker->Start(arguments, error)) {
        // Where the record goes, so that the worker can keep it itself should
        // this process end first; a worker that cannot hear this ends before
        // touching its device.
        const auto startMs =
            std::chrono::floor<std::chrono::milliseconds>(slot.record.start).time_since_epoch().count();
        slot.worker->Tell(RecordPlaceLine(records_.LogPath(), slot.record.image.source, startMs, slot.record.boardId,
                                          slot.record.tags));
        running_.push_back(&slot);
        return;
    }
    slot.worker.reset();
    slot.progress.ended = true;
    slot.progress.failedStep = "start";
    slot.progress.reason = "the update could not be started: " + error;
    slot.progress.deviceState = "not touched";
    Record(slot, nullptr);
    watcher_.Ended(slot);
}

void WorkerPool::Follow(std::chrono::milliseconds wait) {
    std::vector<ChildProcess*> processes;
    for (WorkerSlot* slot : running_) processes.push_back(slot->worker.get());
    ChildProcess::ReadAvailable(processes, wait);
    // Reaping takes a slot off the list.
    for (WorkerSlot* slot : std::vector<WorkerSlot*>(running_)) {
        std::string line;
        while (slot->worker->NextLine(line)) {
            const std::string before = ProgressWords(slot->progress);
            const std::string aside = TakeWorkerLine(slot->progress, line);
            watcher_.Heard(*slot, before, aside);
        }
        // On the disk before its worker ends.
        if (slot->progress.ended && !slot->recorded) Record(*slot, slot->worker.get());
        if (slot->worker->OutputEnded()) Reap(*slot);
    }
    if (Abandoning() && ProgressClock::now() - abandonedAt_ > kAbandonBound)
        for (WorkerSlot* slot : running_)
            if (!slot->worker->OutputEnded()) slot->worker->Kill();
}

void WorkerPool::TellStop() {
    for (WorkerSlot* slot : running_)
        if (!slot->progress.ended) slot->worker->Tell(kStopWord);
}

void WorkerPool::Abandon() {
    if (Abandoning()) return;
    abandonedAt_ = ProgressClock::now();
    for (WorkerSlot* slot : running_)
        if (!slot->progress.ended) slot->worker->AskToAbandon();
}

void WorkerPool::Record(WorkerSlot& slot, ChildProcess* worker) {
    slot.recorded = true;
    std::string problem;
    const bool kept = KeepRecord(records_, slot.record, slot.progress, problem);
    // The worker waits for this, its record kept or its loss told, to end.
    if (worker != nullptr) worker->Tell(kKeptWord);
    if (!kept) watcher_.RecordLost(problem);
}

void WorkerPool::Reap(WorkerSlot& slot) {
    const auto outputEndedAt = ProgressClock::now();
    if (Abandoning() && !slot.worker->EndsWithin(kAbandonBound)) slot.worker->Kill();
    const ProcessEnd end = slot.worker->Wait();
    slot.worker.reset();
    running_.erase(std::find(running_.begin(), running_.end(), &slot));
    if (Abandoning() && !slot.progress.ended) {
        abandoned_ = true;
        AbandonDevice(slot.progress, outputEndedAt);
    } else {
        SettleDevice(slot.progress, end, outputEndedAt);
    }
    if (!slot.recorded) Record(slot, nullptr);
    watcher_.Ended(slot);
}
