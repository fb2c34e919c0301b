// One device's update in a worker process, told to its parent as report lines.
#include "cli/worker/Worker.h"

#include <chrono>
#include <string>
#include <string_view>

#include "cli/options/ChosenImage.h"
#include "cli/report/WorkerReport.h"
#include "cli/worker/ParentChannel.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "update/UpdateEvents.h"
#include "update/UpdateSequence.h"
#include "update/UpdateTrace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Before each trace line for --verbose: the port, where several are updated.
std::string verbosePrefix;

void SendTraceLine(const std::string& line) { SendToParent(TraceReportLine(verbosePrefix + line)); }

// The update's steps and progress, told as report lines.
class ToParent : public UpdateEvents {
public:
    void StepBegun(const char* step, const UpdateTally& sofar) override {
        if (std::string_view(step) == "erase") EraseBegins();
        SendToParent(StepReportLine(step));
        // What the bootloader answered so far, for a record of an update
        // that does not come to its end.
        SendToParent(LinkReportLine(sofar.bootloaderVersion, sofar.retriedAttempts));
    }

    // A line for each whole per cent of the line time, not for each of some
    // thousand requests: the parent reads the lines of many workers at once.
    void ProgressMade(const UpdateProgress& progress) override {
        const long long done = progress.doneMs, total = progress.totalMs;
        if (total <= 0 || (told_ >= 0 && done * 100 / total == told_ * 100 / total)) return;
        told_ = done;
        SendToParent(ProgressReportLine(done, total, progress.tally.blocks, progress.tally.bytes));
    }

    void HandshakeRound(int round, int rounds) override { SendToParent(RoundReportLine(round, rounds)); }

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
    const std::string device = PortDevicePath(port.c_str());
    if (!OpenParentChannel(port, device)) return 1;
    if (options.verbose && options.traceSharers > 1) verbosePrefix = port + ": ";
    const std::string problem = StartUpdateTrace({.file = options.traceFile,
                                                  .port = port,
                                                  .sharers = options.traceSharers,
                                                  .echo = options.verbose ? SendTraceLine : nullptr});
    if (!problem.empty()) SendToParent(ProblemReportLine(problem));
    SendToParent(DeviceReportLine(device));

    std::string imageProblem;
    // Only the image that was checked, and only once its SHA-256 shows it is;
    // a probe writes none.
    const bool loaded = options.probe || LoadHandedOverImage(options, imageProblem);
    ToParent toParent;
    FollowUpdate(toParent);
    const Clock::time_point start = Clock::now();
    UpdateOutcome outcome;
    if (loaded) {
        outcome = RunUpdate({.port = port,
                             .handshakeRounds = options.handshakeRounds,
                             .end = options.probe ? UpdateEnd::AfterHandshake : UpdateEnd::AfterFinish});
    } else {
        outcome.step = "image";
        outcome.reason = imageProblem;
        outcome.device = "not touched";
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EndUpdateTrace();

    SendToParent(LinkReportLine(outcome.tally.bootloaderVersion, outcome.tally.retriedAttempts));
    const bool answered = options.probe && outcome.step.empty();
    SendToParent(ResultReportLine({.updated = outcome.updated,
                                   .answered = answered,
                                   .step = outcome.updated || answered ? std::string() : outcome.step,
                                   .seconds = seconds,
                                   .blocks = outcome.tally.blocks,
                                   .bytes = outcome.tally.bytes,
                                   .reason = outcome.reason,
                                   .device = outcome.device}));
    SeeRecordKept();
    return outcome.updated || answered ? 0 : 1;
}
