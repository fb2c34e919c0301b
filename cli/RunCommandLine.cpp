#include "cli/RunCommandLine.h"

#include <chrono>
#include <cstdio>

#include "cli/ChosenImage.h"
#include "cli/CommandLine.h"
#include "cli/PortList.h"
#include "cli/Probe.h"
#include "cli/Progress.h"
#include "cli/Station.h"
#include "cli/TerminalText.h"
#include "cli/UpdateRecord.h"
#include "cli/Worker.h"
#include "cli/WorkerPool.h"
#include "image/ImageTransfer.h"
#include "platform/BuildVersion.h"
#include "platform/ChildProcess.h"
#include "platform/FileSizeLimit.h"
#include "platform/HandOverFile.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "platform/PrintableText.h"
#include "platform/StandardStreams.h"
#include "platform/Terminal.h"

namespace {

constexpr int kLostOutputStatus = 3;

// Set at the start when standard output or standard error was closed.
bool outputsOpen = true;

// Whether all this process printed reached standard output and standard
// error: neither closed, full (/dev/full) nor gone (a pipe's reader ended).
bool OutputWritten() {
    const bool outWritten = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const bool errWritten = std::fflush(stderr) == 0 && !std::ferror(stderr);
    return outputsOpen && outWritten && errWritten;
}

// The exit status of an action that printed as it went, its own being
// `status`: what a second interrupt abandoned says so first, then output
// that did not all reach its reader.
int Finished(int status) {
    if (status == kAbandonedStatus) return status;
    return OutputWritten() ? status : kLostOutputStatus;
}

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
        WorkerPool pool(records_, *this);
        const std::vector<SerialPortInfo> adapters = ListSerialPorts();
        for (size_t i = 0; i < slots_.size(); ++i) {
            const std::string& port = options_.ports[i];
            pool.Begin(slots_[i], port, image_, adapters, options_.tags);
            pool.Start(slots_[i], WorkerArguments(options_, port));
        }
        view_.Show(Progress(), true);
        bool interruptTold = false;
        while (pool.Running() > 0) {
            pool.Follow(std::chrono::milliseconds(100));
            const int interrupts = InterruptsReceived();
            if (interrupts > 0 && !interruptTold && pool.Running() > 0) {
                interruptTold = true;
                // A probe never erases: every one of them stops untouched.
                if (!options_.probe)
                    view_.PrintAbove(Progress(),
                                     "velko-firmware: the updates whose erase has begun run to their end, the others "
                                     "stop untouched; the tool ends then (a second Ctrl+C abandons them, leaving "
                                     "their devices partly written)");
                pool.TellStop();
            }
            if (interrupts > 1 && !pool.Abandoning() && pool.Running() > 0) {
                view_.PrintAbove(Progress(), "velko-firmware: abandoning the updates under way");
                pool.Abandon();
            }
            view_.Show(Progress());
        }
        const std::vector<DeviceProgress> devices = Progress();
        view_.Show(devices, true);
        // With --json the records, in the order of the ports, in place of the summary.
        if (options_.probe) {
            std::vector<UpdateRecord> probes;
            for (const WorkerSlot& slot : slots_) probes.push_back(slot.record);
            ShowProbes(stdout, probes, options_.json);
        } else if (options_.json) {
            for (const WorkerSlot& slot : slots_) std::fputs(RecordLine(slot.record).c_str(), stdout);
        } else {
            Summarise(stdout, devices);
        }
        if (pool.Abandoned()) return kAbandonedStatus;
        for (const DeviceProgress& device : devices)
            if (!(options_.probe ? device.answered : device.updated)) return 1;
        return recordsKept_ ? 0 : 1;
    }

private:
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
    bool recordsKept_ = true;
};

int UpdateDevices(const CommandLine& options, const ChosenImage& image) { return PlainUpdate(options, image).Run(); }

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, CommandLineProgram program, ToolkitWord isToolkitWord) {
    LetWritesFailAtFileSizeLimit();
    outputsOpen = StandardOutputsOpen();
    // The console program has no window to open: started bare, it says how
    // it is used.
    if (arguments.empty()) {
        std::fputs(UsageText(program, LineColumns(stdout)).c_str(), stdout);
        return Finished(0);
    }
    CommandLine options = ParseCommandLine(arguments, isToolkitWord);
    if (!options.problem.empty()) {
        std::fprintf(stderr, "velko-firmware: %s (see %s --help)\n", PrintableText(options.problem).c_str(),
                     ProgramName(program));
        return 2;
    }
    switch (options.action) {
    case CommandLine::Action::Help: std::fputs(UsageText(program, LineColumns(stdout)).c_str(), stdout); return Finished(0);
    case CommandLine::Action::Version: std::printf("velko-firmware %s\n", VELKO_VERSION); return Finished(0);
    case CommandLine::Action::ListPorts: ShowPortList(stdout, ListSerialPorts(), options.json); return Finished(0);
    case CommandLine::Action::Worker: return RunWorker(options);
    case CommandLine::Action::Update:
    case CommandLine::Action::ShowImage: break;
    }
    // A probe writes no image: each port's bootloader is only asked its version.
    if (options.probe) {
        CommandLine workerOptions = options;
        std::string problem;
        if (!SelectUsbPorts(workerOptions, ListSerialPorts(), problem)) {
            std::fprintf(stderr, "velko-firmware: %s\n", PrintableText(problem).c_str());
            return 1;
        }
        return Finished(UpdateDevices(workerOptions, ChosenImage{}));
    }
    // The image is read here, once, so that a file that cannot be used is a
    // usage error before any device is touched.
    ChosenImage image;
    std::string problem;
    if (!LoadChosenImage(options, image, problem)) {
        std::fprintf(stderr, "velko-firmware: %s\n", PrintableText(problem).c_str());
        return 2;
    }
    if (options.action == CommandLine::Action::ShowImage) {
        ShowImage(stdout, image, options.json);
        return Finished(0);
    }
    CommandLine workerOptions = options;
    // An adapter that is not plugged in is a port that cannot be opened; a
    // station waits for it.
    if (!options.station && !SelectUsbPorts(workerOptions, ListSerialPorts(), problem)) {
        std::fprintf(stderr, "velko-firmware: %s\n", PrintableText(problem).c_str());
        return 1;
    }
    // Every worker writes exactly the checked image: handed over, not read
    // again from files that may change meanwhile, and checked by its SHA-256.
    workerOptions.expectSha256 = image.sent.sha256;
    HandOverFile handedOver;
    if (!options.imageFile.empty() || !options.appendFiles.empty()) {
        if (!handedOver.Create(EncodeImageTable(), problem)) {
            std::fprintf(stderr, "velko-firmware: the checked image cannot be handed to the updates: %s\n",
                         PrintableText(problem).c_str());
            return 1;
        }
        workerOptions.checkedImage = handedOver.Path();
    }
    return Finished(options.station ? RunStation(workerOptions, image) : UpdateDevices(workerOptions, image));
}
