#include "cli/Worker.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/ChosenImage.h"
#include "cli/WorkerReport.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "update/UpdateEvents.h"
#include "update/UpdateSequence.h"
#include "update/UpdateTrace.h"

namespace {

using Clock = std::chrono::steady_clock;

// A line to the process that started this one, at once.
void SendToParent(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Before each trace line for --verbose: the port, where several are updated.
std::string verbosePrefix;

void SendTraceLine(const std::string& line) { SendToParent(TraceReportLine(verbosePrefix + line)); }

// The update's steps and progress, told as report lines.
class ToParent : public UpdateEvents {
public:
    void StepBegun(const char* step) override { SendToParent(StepReportLine(step)); }

    // A line for each whole per cent of the line time, not for each of some
    // thousand requests: the parent reads the lines of many workers at once.
    void ProgressMade(const UpdateProgress& progress) override {
        const long long done = progress.doneMs, total = progress.totalMs;
        if (total <= 0 || (told_ >= 0 && done * 100 / total == told_ * 100 / total)) return;
        told_ = done;
        SendToParent(ProgressReportLine(done, total));
    }

private:
    long long told_ = -1;
};

}  // namespace

int RunWorker(const CommandLine& options) {
    // The update runs to its end whatever the terminal asks meanwhile; the
    // process that started this one tells the user so, and abandons it at a
    // second request.
    IgnoreInterruptsUntilAbandoned();
    const std::string port = options.ports.front();
    if (options.verbose && options.traceSharers > 1) verbosePrefix = port + ": ";
    const std::string problem = StartUpdateTrace({.file = options.traceFile,
                                                  .port = port,
                                                  .sharers = options.traceSharers,
                                                  .echo = options.verbose ? SendTraceLine : nullptr});
    if (!problem.empty()) SendToParent(ProblemReportLine(problem));
    SendToParent(DeviceReportLine(PortDevicePath(port.c_str())));

    std::string imageProblem;
    // Only the image that was checked, and only once its SHA-256 shows it is.
    const bool loaded = LoadHandedOverImage(options, imageProblem);
    ToParent toParent;
    FollowUpdate(toParent);
    const Clock::time_point start = Clock::now();
    UpdateOutcome outcome;
    if (loaded) {
        outcome = RunUpdate({.port = port});
    } else {
        outcome.step = "image";
        outcome.reason = imageProblem;
        outcome.device = "not touched";
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EndUpdateTrace();

    SendToParent(LinkReportLine(outcome.tally.bootloaderVersion, outcome.tally.retriedAttempts));
    SendToParent(ResultReportLine({.updated = outcome.updated,
                                   .step = outcome.updated ? std::string() : outcome.step,
                                   .seconds = seconds,
                                   .blocks = outcome.tally.blocks,
                                   .bytes = outcome.tally.bytes,
                                   .reason = outcome.reason,
                                   .device = outcome.device}));
    return outcome.updated ? 0 : 1;
}
