#pragma once
// The workers of the updates under way, a slot per device: each started,
// its lines read, its record kept as soon as it tells how the update ended,
// abandoned at a second interrupt (ended by force past kAbandonBound), and
// reaped, its device settled by how the worker ended. The plain update and
// the station drive it alike.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/options/ChosenImage.h"
#include "cli/record/UpdateRecord.h"
#include "cli/report/DeviceProgress.h"
#include "platform/ChildProcess.h"
#include "platform/PortNames.h"

// One device's update: what its worker told, its record, and the worker
// while it runs.
struct WorkerSlot {
    DeviceProgress progress;
    UpdateRecord record;
    std::unique_ptr<ChildProcess> worker;
    bool recorded = false;
};

// A worker asked to abandon its update ends at once; one that has not ended
// after this long is ended by force.
constexpr auto kAbandonBound = std::chrono::seconds(2);

class WorkerPool {
public:
    // What the pool tells the front end that shows the updates.
    class Watcher {
    public:
        // A line of the slot's worker was taken into its progress, which
        // stood at the words `before` (ProgressWords); `aside` is text to
        // show on a line of its own, or empty.
        virtual void Heard(WorkerSlot& slot, const std::string& before, const std::string& aside) = 0;
        // A record was not kept.
        virtual void RecordLost(const std::string& problem) = 0;
        // The slot's update has ended, its worker reaped, its record kept.
        virtual void Ended(WorkerSlot& slot) = 0;

    protected:
        ~Watcher() = default;
    };

    WorkerPool(UpdateRecords& records, Watcher& watcher) : records_(records), watcher_(watcher) {}

    // Begins the update of `port` in `slot` (which stays where it is while
    // its worker runs): its progress and record begun now, the device the
    // port leads to resolved here, once, for both.
    void Begin(WorkerSlot& slot, const std::string& port, const ChosenImage& image,
               const std::vector<SerialPortInfo>& adapters, const RecordTags& tags, const std::string& boardId = {});
    // Then starts its worker. When it cannot be started, the update ends
    // there, recorded, and the watcher is told so.
    void Start(WorkerSlot& slot, const std::vector<std::string>& arguments);

    // Waits at most `wait` for the workers' lines, takes them, and reaps
    // each worker whose output has ended.
    void Follow(std::chrono::milliseconds wait);

    // A first interrupt: each update under way stops unless its erase has begun.
    void TellStop();
    // A second one: each update under way is abandoned.
    void Abandon();
    bool Abandoning() const { return abandonedAt_ != ProgressClock::time_point{}; }
    // Whether a device was left when its update was abandoned.
    bool Abandoned() const { return abandoned_; }

    size_t Running() const { return running_.size(); }

private:
    // As soon as its worker has told how the update ended (`worker`, which
    // waits to hear it), or once it has ended without telling (null).
    void Record(WorkerSlot& slot, ChildProcess* worker);
    void Reap(WorkerSlot& slot);

    UpdateRecords& records_;
    Watcher& watcher_;
    std::vector<WorkerSlot*> running_;
    ProgressClock::time_point abandonedAt_;  // of the second interrupt
    bool abandoned_ = false;
};
