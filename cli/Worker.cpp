#include "cli/Worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/ChosenImage.h"
#include "cli/ParentChannel.h"
#include "cli/WorkerReport.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "update/DisplayOperations.h"
#include "update/Handshake.h"
#include "update/PortChoice.h"
#include "update/UpdateSequence.h"
#include "update/WritePasses.h"

namespace {

using Clock = std::chrono::steady_clock;

// The programming stage follows this long after the handshake first armed
// the timer, as the window's timer ticks.
constexpr auto kTimerDelay = std::chrono::milliseconds(kStageDelayMs);

// Before each trace line for --verbose: the port, where several are updated.
std::string verbosePrefix;

void SendTraceLine(const std::string& line) { SendToParent(TraceReportLine(verbosePrefix + line)); }

// The time the update spends on the line, for a progress that follows the
// work: at 9600 baud a byte takes 10 bits (start, 8 data, stop). A frame is
// 0F 0F, its data, a checksum and 04 (escapes aside); every reply of the
// update but the version's carries 2 data bytes.
constexpr double kMsPerByte = 10.0 * 1000 / 9600;
constexpr int FrameBytes(int data) { return 2 + data + 1 + 1; }
constexpr int kAcknowledgement = FrameBytes(2);
constexpr double kVersionMs = (FrameBytes(2) + FrameBytes(4)) * kMsPerByte;
constexpr double kEraseMs = (FrameBytes(5) + kAcknowledgement) * kMsPerByte;
constexpr double kWriteMs = (FrameBytes(5 + 8) + kAcknowledgement) * kMsPerByte;
constexpr double kFinishMs = (FrameBytes(6) + kAcknowledgement) * kMsPerByte;
// From the first wake-up to the programming stage's version request: the
// timer's second, in which the first handshake round's pause and exchange lie.
constexpr double kHandshakeMs = kStageDelayMs + kVersionMs;

// What the update takes on the line with the loaded image, and how far it has
// come, from the requests the device answered.
class LineTime {
public:
    LineTime() {
        for (const PlannedBlock& block : PlannedBlocks())
            ++(block.request.command == kCommandWriteProgram ? programBlocks_ : eepromBlocks_);
    }

    double Total() const {
        return kHandshakeMs + kErasePassCommands * kEraseMs + (programBlocks_ + eepromBlocks_) * kWriteMs + kFinishMs;
    }

    // The step begun, with the requests of the steps before it all done.
    void StepBegun(const std::string& step) {
        if (step == "erase") done_ = kHandshakeMs;
        if (step == "program") done_ = kHandshakeMs + kErasePassCommands * kEraseMs;
        if (step == "eeprom") done_ = kHandshakeMs + kErasePassCommands * kEraseMs + programBlocks_ * kWriteMs;
        if (step == "finish") done_ = Total() - kFinishMs;
    }
    void EraseDone() { done_ += kEraseMs; }
    void BlockWritten() { done_ += kWriteMs; }
    double Done() const { return done_; }

private:
    int programBlocks_ = 0;
    int eepromBlocks_ = 0;
    double done_ = 0;
};

// The window's display as the update and the port choice see it, told as
// report lines instead of painted.
class WorkerDisplay : public StatusDisplay {
public:
    explicit WorkerDisplay(std::string port) : port_(std::move(port)) {}

    void ShowControl(DisplayControl) override {}
    void HideControl(DisplayControl) override {}
    void SetStatusText(const char*) override {}
    void SetStatusColour(StatusColour) override {}
    void SetStatusHint(const std::string&) override {}
    int ReadProgress() override { return position_; }

    // The erase pass moves the bar once for each command the device took.
    void SetProgress(int position) override {
        if (step_ == "erase" && position > position_) {
            lineTime_.EraseDone();
            TellProgress();
        }
        position_ = position;
    }

    void ArmTimer1() override {
        if (armed_) return;  // an armed timer keeps its delay
        armed_ = true;
        armedAt_ = Clock::now();
    }
    void DisarmTimer1() override { armed_ = false; }
    std::string ChosenPortName() override { return port_; }

    void StepBegun(const char* step) override {
        step_ = step;
        if (step_ == "erase") EraseBegins();
        lineTime_.StepBegun(step_);
        SendToParent(StepReportLine(step));
        // What the bootloader answered so far, for a record of an update
        // that does not come to its end.
        SendToParent(LinkReportLine(LastVersionReply(), RetriedAttempts));
        TellProgress();
    }
    void BlockWritten(int bytes) override {
        ++blocks_;
        bytes_ += bytes;
        lineTime_.BlockWritten();
        TellProgress();
    }
    void HandshakeRound(int round, int rounds) override { SendToParent(RoundReportLine(round, rounds)); }
    void UpdateEnded(const UpdateOutcome& outcome) override { outcome_ = outcome; }
    void ProblemFound(const std::string& text) override { problem_ = text; }

    bool Armed() const { return armed_; }
    Clock::time_point ArmedAt() const { return armedAt_; }
    const UpdateOutcome& Outcome() const { return outcome_; }
    const std::string& Problem() const { return problem_; }
    int Blocks() const { return blocks_; }
    int Bytes() const { return bytes_; }

private:
    // A line for each whole per cent of the line time, not for each of some
    // thousand requests: the parent reads the lines of many workers at once.
    void TellProgress() {
        const auto total = static_cast<long long>(lineTime_.Total());
        const auto done = std::min(static_cast<long long>(lineTime_.Done()), total);
        if (total <= 0 || (told_ >= 0 && done * 100 / total == told_ * 100 / total)) return;
        told_ = done;
        SendToParent(ProgressReportLine(done, total, blocks_, bytes_));
    }

    std::string port_;
    LineTime lineTime_;
    int position_ = 0;
    long long told_ = -1;
    bool armed_ = false;
    Clock::time_point armedAt_;
    std::string step_;
    UpdateOutcome outcome_{.updated = false,
                           .step = "handshake",
                           .reason = "the programming stage did not run",
                           .device = "not touched"};
    std::string problem_;
    int blocks_ = 0;
    int bytes_ = 0;
};

}  // namespace

int RunWorker(const CommandLine& options) {
    // The update runs to its end whatever the terminal asks meanwhile; the
    // process that started this one tells the user so, and abandons it at a
    // second request.
    IgnoreInterruptsUntilAbandoned();
    const std::string port = options.ports.front();
    if (!OpenParentChannel(port)) return 1;
    if (const std::string problem = StartTraceAsAsked(options.traceFile); !problem.empty())
        SendToParent(ProblemReportLine(problem));
    if (options.traceSharers > 1) SetTraceSource(port, options.traceSharers);
    if (options.verbose) {
        if (options.traceSharers > 1) verbosePrefix = port + ": ";
        EchoTrace(SendTraceLine);
    }
    SendToParent(DeviceReportLine(PortDevicePath(port.c_str())));

    SetHandshakeRounds(options.handshakeRounds);
    std::string imageProblem;
    // Only the image that was checked, and only once its SHA-256 shows it is;
    // a probe writes none.
    const bool loaded = options.probe || LoadHandedOverImage(options, imageProblem);
    WorkerDisplay display(port);
    InstallStatusDisplay(display);
    const Clock::time_point start = Clock::now();
    UpdateOutcome outcome;
    if (!loaded) {
        outcome = {.updated = false, .step = "image", .reason = imageProblem, .device = "not touched"};
    } else {
        ApplyPortChoice();
        if (PortHandle == INVALID_HANDLE_VALUE) {
            outcome = {.updated = false, .step = "port", .reason = display.Problem(), .device = "not touched"};
        } else if (options.probe) {
            outcome = ProbeBootloader();
        } else {
            BeginUpdate();
            // The window's event loop would now wait for the timer's tick.
            if (display.Armed()) {
                std::this_thread::sleep_until(display.ArmedAt() + kTimerDelay);
                ContinueUpdateOnTick();
            }
            outcome = display.Outcome();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ReleasePortHandle();
    EndTrace();

    SendToParent(LinkReportLine(LastVersionReply(), RetriedAttempts));
    const bool answered = options.probe && outcome.step.empty();
    SendToParent(ResultReportLine({.updated = outcome.updated,
                                   .answered = answered,
                                   .step = outcome.updated || answered ? std::string() : outcome.step,
                                   .seconds = seconds,
                                   .blocks = display.Blocks(),
                                   .bytes = display.Bytes(),
                                   .reason = outcome.reason,
                                   .device = outcome.device}));
    SeeRecordKept();
    return outcome.updated || answered ? 0 : 1;
}
