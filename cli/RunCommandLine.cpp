#include "cli/RunCommandLine.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/ChosenImage.h"
#include "cli/CommandLine.h"
#include "cli/PortList.h"
#include "cli/Progress.h"
#include "cli/Worker.h"
#include "image/ImageTransfer.h"
#include "platform/ChildProcess.h"
#include "platform/FileSizeLimit.h"
#include "platform/HandOverFile.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "platform/PrintableText.h"
#include "platform/Terminal.h"

namespace {

// The lines the workers tell, as they come, from a reading thread per worker.
class WorkerLines {
public:
    struct Line {
        size_t worker;
        bool ended;  // its output has ended
        std::string text;
    };

    void Read(size_t worker, ChildProcess& process) {
        readers_.emplace_back([this, worker, &process] {
            std::string text;
            while (process.ReadLine(text)) Put({worker, false, text});
            Put({worker, true, {}});
        });
    }

    // The lines that came, waiting at most `wait` for the first.
    std::deque<Line> WaitForLines(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, wait, [this] { return !lines_.empty(); });
        std::deque<Line> taken;
        taken.swap(lines_);
        return taken;
    }

    ~WorkerLines() {
        for (std::thread& reader : readers_) reader.join();
    }

private:
    void Put(Line line) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::move(line));
        }
        arrived_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Line> lines_;
    std::vector<std::thread> readers_;
};

int UpdateDevices(const CommandLine& options, const ChosenImage& image) {
    // Interrupted, the devices are still finished: each worker goes on to
    // the end of its update, and this process waits for them.
    NoteInterrupts();
    std::vector<DeviceProgress> devices(options.ports.size());
    for (DeviceProgress& device : devices) device.image = image;
    std::vector<std::unique_ptr<ChildProcess>> workers;
    size_t running = 0;
    {
        WorkerLines lines;
        for (size_t i = 0; i < options.ports.size(); ++i) {
            devices[i].port = options.ports[i];
            devices[i].device = PortDevicePath(options.ports[i].c_str());
            workers.push_back(std::make_unique<ChildProcess>());
            std::string error;
            if (!workers[i]->Start(WorkerArguments(options, options.ports[i]), error)) {
                devices[i].ended = true;
                devices[i].failedStep = "start";
                devices[i].reason = "the update could not be started: " + error;
                devices[i].deviceState = "not touched";
                continue;
            }
            lines.Read(i, *workers[i]);
            ++running;
        }
        ProgressView view(stderr, IsRedrawableTerminal(stderr));
        view.Show(devices, true);
        bool interruptTold = false;
        while (running > 0) {
            for (const WorkerLines::Line& line : lines.WaitForLines(std::chrono::milliseconds(100))) {
                if (line.ended)
                    --running;
                else
                    view.ShowWorkerLine(devices, line.worker, line.text);
            }
            if (InterruptRequested() && !interruptTold) {
                interruptTold = true;
                view.PrintAbove(devices, "velko-firmware: the updates under way run to their end; the tool ends then");
            }
            view.Show(devices);
        }
        for (size_t i = 0; i < devices.size(); ++i)
            if (devices[i].failedStep != "start") SettleDevice(devices[i], workers[i]->Wait());
        view.Show(devices, true);
    }
    Summarise(stdout, devices, options.json);
    for (const DeviceProgress& device : devices)
        if (!device.updated) return 1;
    return 0;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, CommandLineProgram program) {
    LetWritesFailAtFileSizeLimit();
    // The console program has no window to open: started bare, it says how
    // it is used.
    if (arguments.empty()) {
        std::fputs(UsageText(program).c_str(), stdout);
        return 0;
    }
    CommandLine options = ParseCommandLine(arguments);
    if (!options.problem.empty()) {
        std::fprintf(stderr, "velko-firmware: %s (see %s --help)\n", PrintableText(options.problem).c_str(),
                     ProgramName(program));
        return 2;
    }
    switch (options.action) {
    case CommandLine::Action::Help: std::fputs(UsageText(program).c_str(), stdout); return 0;
    case CommandLine::Action::Version: std::printf("velko-firmware %s\n", VELKO_VERSION); return 0;
    case CommandLine::Action::ListPorts: ShowPortList(stdout, ListSerialPorts(), options.json); return 0;
    case CommandLine::Action::Worker: return RunWorker(options);
    case CommandLine::Action::Update:
    case CommandLine::Action::ShowImage: break;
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
        return 0;
    }
    CommandLine workerOptions = options;
    // An adapter that is not plugged in is a port that cannot be opened.
    if (!SelectUsbPorts(workerOptions, ListSerialPorts(), problem)) {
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
    return UpdateDevices(workerOptions, image);
}
