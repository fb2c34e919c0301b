#include "cli/RunCommandLine.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/ChosenImage.h"
#include "cli/CommandLine.h"
#include "cli/PortList.h"
#include "cli/Probe.h"
#include "cli/Progress.h"
#include "cli/Station.h"
#include "cli/TerminalText.h"
#include "cli/UpdateRecord.h"
#include "cli/Worker.h"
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

// The exit status of an action that only prints.
int Printed() { return OutputWritten() ? 0 : kLostOutputStatus; }

using Clock = std::chrono::steady_clock;

int UpdateDevices(const CommandLine& options, const ChosenImage& image) {
    // No device is touched unless its update can be recorded.
    UpdateRecords records;
    std::string recordProblem;
    if (!records.Open(options.logFile, false, recordProblem)) {
        std::fprintf(stderr, "velko-firmware: %s\n", recordProblem.c_str());
        return 1;
    }
    // Interrupted, the devices whose erase has begun are still finished:
    // each such worker goes on to the end of its update, and this process
    // waits for them, whatever becomes of its own output; the others stop
    // untouched. A second interrupt abandons them all.
    CountInterrupts();
    const size_t count = options.ports.size();
    std::vector<DeviceProgress> devices(count);
    for (DeviceProgress& device : devices) device.image = image;
    std::vector<std::unique_ptr<ChildProcess>> workers;
    std::vector<ChildProcess*> running;
    std::vector<Clock::time_point> outputEndedAt(count);
    std::vector<UpdateRecord> begun;
    const std::vector<SerialPortInfo> adapters = ListSerialPorts();
    for (size_t i = 0; i < count; ++i) {
        devices[i].port = options.ports[i];
        workers.push_back(std::make_unique<ChildProcess>());
        std::string error;
        devices[i].startedAt = Clock::now();
        begun.push_back(BeginRecord(options.ports[i], image, adapters));
        devices[i].device = begun[i].device.device;
        begun.back().tags = options.tags;
        if (!StartWorker(*workers[i], WorkerArguments(options, options.ports[i]), records, begun[i], error)) {
            devices[i].ended = true;
            devices[i].failedStep = "start";
            devices[i].reason = "the update could not be started: " + error;
            devices[i].deviceState = "not touched";
            continue;
        }
        running.push_back(workers[i].get());
    }
    // The lines of --verbose go above progress told line by line.
    ProgressView view(stderr, IsRedrawableTerminal(stderr) && !options.verbose, 0, options.quiet);
    view.Show(devices, true);
    // Each record on the disk before the summary shows it, and before its
    // worker ends.
    bool recordsKept = true;
    std::vector<bool> recorded(count, false);
    const auto record = [&](size_t i, ChildProcess* worker) {
        recorded[i] = true;
        if (KeepRecord(records, begun[i], devices[i], worker, recordProblem) || !recordsKept) return;
        recordsKept = false;
        view.PrintAbove(devices, "velko-firmware: " + recordProblem);
    };
    bool interruptTold = false;
    bool abandoning = false;
    Clock::time_point abandonedAt;
    bool anyRunning = !running.empty();
    while (anyRunning) {
        ChildProcess::ReadAvailable(running, std::chrono::milliseconds(100));
        anyRunning = false;
        for (size_t i = 0; i < count; ++i) {
            std::string text;
            while (workers[i]->NextLine(text)) view.ShowWorkerLine(devices, i, text);
            if (devices[i].ended && !recorded[i] && devices[i].failedStep != "start") record(i, workers[i].get());
            if (workers[i]->OutputEnded()) {
                if (outputEndedAt[i] == Clock::time_point{}) outputEndedAt[i] = Clock::now();
            } else {
                anyRunning = true;
            }
        }
        const int interrupts = InterruptsReceived();
        if (interrupts > 0 && !interruptTold && anyRunning) {
            interruptTold = true;
            // A probe never erases: every one of them stops untouched.
            if (!options.probe)
                view.PrintAbove(devices,
                                "velko-firmware: the updates whose erase has begun run to their end, the others stop "
                                "untouched; the tool ends then (a second Ctrl+C abandons them, leaving their devices "
                                "partly written)");
            for (size_t i = 0; i < count; ++i)
                if (!devices[i].ended) workers[i]->Tell(kStopWord);
        }
        if (interrupts > 1 && !abandoning && anyRunning) {
            abandoning = true;
            abandonedAt = Clock::now();
            view.PrintAbove(devices, "velko-firmware: abandoning the updates under way");
            for (size_t i = 0; i < count; ++i)
                if (!devices[i].ended) workers[i]->AskToAbandon();
        }
        if (abandoning && Clock::now() - abandonedAt > kAbandonBound)
            for (size_t i = 0; i < count; ++i)
                if (!workers[i]->OutputEnded()) workers[i]->Kill();
        view.Show(devices);
    }
    bool abandoned = false;
    for (size_t i = 0; i < count; ++i) {
        if (abandoning && !workers[i]->EndsWithin(kAbandonBound)) workers[i]->Kill();
        const ProcessEnd end = workers[i]->Wait();
        if (devices[i].failedStep == "start") continue;
        const bool toldResult = devices[i].ended;
        if (abandoning && !toldResult) {
            abandoned = true;
            AbandonDevice(devices[i], outputEndedAt[i]);
        } else {
            SettleDevice(devices[i], end, outputEndedAt[i]);
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!recorded[i]) record(i, nullptr);
    view.Show(devices, true);
    // With --json the records, in the order of the ports, in place of the summary.
    if (options.probe)
        ShowProbes(stdout, begun, options.json);
    else if (options.json)
        for (const UpdateRecord& record : begun) std::fputs(RecordLine(record).c_str(), stdout);
    else
        Summarise(stdout, devices);
    if (abandoned) return kAbandonedStatus;
    if (!OutputWritten()) return kLostOutputStatus;
    for (const DeviceProgress& device : devices)
        if (!(options.probe ? device.answered : device.updated)) return 1;
    return recordsKept ? 0 : 1;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, CommandLineProgram program, ToolkitWord isToolkitWord) {
    LetWritesFailAtFileSizeLimit();
    outputsOpen = StandardOutputsOpen();
    // The console program has no window to open: started bare, it says how
    // it is used.
    if (arguments.empty()) {
        std::fputs(UsageText(program, LineColumns(stdout)).c_str(), stdout);
        return Printed();
    }
    CommandLine options = ParseCommandLine(arguments, isToolkitWord);
    if (!options.problem.empty()) {
        std::fprintf(stderr, "velko-firmware: %s (see %s --help)\n", PrintableText(options.problem).c_str(),
                     ProgramName(program));
        return 2;
    }
    switch (options.action) {
    case CommandLine::Action::Help: std::fputs(UsageText(program, LineColumns(stdout)).c_str(), stdout); return Printed();
    case CommandLine::Action::Version: std::printf("velko-firmware %s\n", VELKO_VERSION); return Printed();
    case CommandLine::Action::ListPorts: ShowPortList(stdout, ListSerialPorts(), options.json); return Printed();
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
        return UpdateDevices(workerOptions, ChosenImage{});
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
        return Printed();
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
    if (!options.station) return UpdateDevices(workerOptions, image);
    const int status = RunStation(workerOptions, image);
    if (status != kAbandonedStatus && !OutputWritten()) return kLostOutputStatus;
    return status;
}
