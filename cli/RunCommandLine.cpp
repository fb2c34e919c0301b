// The command line's entry: the action its options ask for, and the exit status.
#include "cli/RunCommandLine.h"

#include <cstdio>

#include "cli/options/ChosenImage.h"
#include "cli/options/CommandLine.h"
#include "cli/supervise/PlainUpdate.h"
#include "cli/supervise/Station.h"
#include "cli/text/TerminalText.h"
#include "cli/view/PortList.h"
#include "cli/view/Summary.h"
#include "cli/worker/Worker.h"
#include "image/ImageTransfer.h"
#include "platform/BuildVersion.h"
#include "platform/FileSizeLimit.h"
#include "platform/HandOverFile.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "platform/PrintableText.h"
#include "platform/StandardStreams.h"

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

// What cannot be done, said on standard error; `status` is the exit status.
int Refused(const std::string& problem, int status) {
    std::fprintf(stderr, "velko-firmware: %s\n", PrintableText(problem).c_str());
    return status;
}

// An update, a probe or the image shown: the image checked first, and
// handed to the workers.
int Update(const CommandLine& options) {
    // A probe writes no image: each port's bootloader is only asked its version.
    if (options.probe) {
        CommandLine workerOptions = options;
        std::string problem;
        if (!SelectUsbPorts(workerOptions, ListSerialPorts(), problem)) return Refused(problem, 1);
        return Finished(UpdateDevices(workerOptions, ChosenImage{}));
    }
    // The image is read here, once, so that a file that cannot be used is a
    // usage error before any device is touched.
    ChosenImage image;
    std::string problem;
    if (!LoadChosenImage(options, image, problem)) return Refused(problem, 2);
    if (options.action == CommandLine::Action::ShowImage) {
        ShowImage(stdout, image, options.json);
        return Finished(0);
    }
    CommandLine workerOptions = options;
    // An adapter that is not plugged in is a port that cannot be opened; a
    // station waits for it.
    if (!options.station && !SelectUsbPorts(workerOptions, ListSerialPorts(), problem)) return Refused(problem, 1);
    // Every worker writes exactly the checked image: handed over, not read
    // again from files that may change meanwhile, and checked by its SHA-256.
    workerOptions.expectSha256 = image.sent.sha256;
    HandOverFile handedOver;
    if (!options.imageFile.empty() || !options.appendFiles.empty()) {
        if (!handedOver.Create(EncodeImageTable(), problem))
            return Refused("the checked image cannot be handed to the updates: " + problem, 1);
        workerOptions.checkedImage = handedOver.Path();
    }
    return Finished(options.station ? RunStation(workerOptions, image) : UpdateDevices(workerOptions, image));
}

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
    case CommandLine::Action::Help:
        std::fputs(UsageText(program, LineColumns(stdout)).c_str(), stdout);
        return Finished(0);
    case CommandLine::Action::Version: std::printf("velko-firmware %s\n", VELKO_VERSION); return Finished(0);
    case CommandLine::Action::ListPorts: ShowPortList(stdout, ListSerialPorts(), options.json); return Finished(0);
    case CommandLine::Action::Worker: return RunWorker(options);
    case CommandLine::Action::Update:
    case CommandLine::Action::ShowImage: break;
    }
    return Update(options);
}
