// The devices named on the command line, updated at once through the worker pool.
#include "cli/supervise/PlainUpdate.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/record/UpdateRecord.h"
#include "cli/supervise/WorkerPool.h"
#include "cli/view/Probe.h"
#include "cli/view/ProgressView.h"
#include "cli/view/Summary.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "platform/Terminal.h"

namespace {

// The devices of the command line, each updated by a worker of its own,
// shown as they go on standard error and summed up on standard output.
class PlainUpdate : public WorkerPool::Watcher {
public:
    PlainUpdate(const CommandLine& options, const ChosenImage& image)
        : options_(options),
          image_(image),
          slots_(options.ports.size()),
          // The lines of --verbose go above progress told line by line.
          view_(stderr, IsRedrawableTerminal(stderr) && !options.verbose, 0, options.quiet) {}

    int Run() {
        // No device is touched unless its update can be recorded.
        std::string problem;
        if (!records_.Open(options_.logFile, false, problem)) {
            std::fprintf(stderr, "velko-firmware: %s\n", problem.c_str());
            return 1;
        }
        // Interrupted, the devices whose erase has begun are still finished:
        // each such worker goes on to the end of its update, and this process
        // waits for them, whatever becomes of its own output; the others stop
        // untouched. A second interrupt abandons them all.
        CountInterrupts();
        const std::vector<SerialPortInfo> adapters = ListSerialPorts();
        for (size_t i = 0; i < slots_.size(); ++i) {
            const std::string& port = options_.ports[i];
            pool_.Begin(slots_[i], port, image_, adapters, options_.tags);
            pool_.Start(slots_[i], WorkerArguments(options_, port));
        }
        view_.Show(Progress(), true);
        while (pool_.Running() > 0) {
            pool_.Follow(std::chrono::milliseconds(100));
            Interrupted(InterruptsReceived());
            view_.Show(Progress());
        }
        view_.Show(Progress(), true);
        return Conclude();
    }

private:
    // The first interrupt stops what has not begun its erase, the second
    // abandons all.
    void Interrupted(int interrupts) {
        if (interrupts > 0 && !interruptTold_ && pool_.Running() > 0) {
            interruptTold_ = true;
            // A probe never erases: every one of them stops untouched.
            if (!options_.probe)
                view_.PrintAbove(Progress(),
                                 "velko-firmware: the updates whose erase has begun run to their end, the others "
                                 "stop untouched; the tool ends then (a second Ctrl+C abandons them, leaving "
                                 "their devices partly written)");
            pool_.TellStop();
        }
        if (interrupts > 1 && !pool_.Abandoning() && pool_.Running() > 0) {
            view_.PrintAbove(Progress(), "velko-firmware: abandoning the updates under way");
            pool_.Abandon();
        }
    }

    // The summary, or with --json the records in the order of the ports in
    // its place; and the exit status.
    int Conclude() {
        const std::vector<DeviceProgress> devices = Progress();
        if (options_.probe) {
            std::vector<UpdateRecord> probes;
            for (const WorkerSlot& slot : slots_) probes.push_back(slot.record);
            ShowProbes(stdout, probes, options_.json);
        } else if (options_.json) {
            for (const WorkerSlot& slot : slots_) std::fputs(RecordLine(slot.record).c_str(), stdout);
        } else {
            Summarise(stdout, devices);
        }
        if (pool_.Abandoned()) return kAbandonedStatus;
        for (const DeviceProgress& device : devices)
            if (!(options_.probe ? device.answered : device.updated)) return 1;
        return recordsKept_ ? 0 : 1;
    }

    std::vector<DeviceProgress> Progress() const {
        std::vector<DeviceProgress> devices;
        for (const WorkerSlot& slot : slots_) devices.push_back(slot.progress);
        return devices;
    }

    void Heard(WorkerSlot&, const std::string&, const std::string& aside) override {
        view_.ShowTaken(Progress(), aside);
    }

    // The first record lost is told; each one makes the exit status 1.
    void RecordLost(const std::string& problem) override {
        if (!recordsKept_) return;
        recordsKept_ = false;
        view_.PrintAbove(Progress(), "velko-firmware: " + problem);
    }

    void Ended(WorkerSlot&) override {}

    const CommandLine& options_;
    const ChosenImage& image_;
    UpdateRecords records_;
    std::vector<WorkerSlot> slots_;  // one per port, in their order
    ProgressView view_;
    WorkerPool pool_{records_, *this};
    bool interruptTold_ = false;
    bool recordsKept_ = true;
};

}  // namespace

int UpdateDevices(const CommandLine& options, const ChosenImage& image) { return PlainUpdate(options, image).Run(); }
