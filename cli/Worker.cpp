#include "cli/Worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/ChosenImage.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/Interrupts.h"
#include "platform/PortNames.h"
#include "update/DisplayOperations.h"
#include "update/PortChoice.h"
#include "update/UpdateSequence.h"
#include "update/WritePasses.h"

namespace {

using Clock = std::chrono::steady_clock;

// The programming stage follows this long after the handshake first armed
// the timer, as the window's timer ticks.
constexpr auto kTimerDelay = std::chrono::milliseconds(kStageDelayMs);

// A line to the process that started this one, at once.
void Tell(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The window's display as the update and the port choice see it, told as
// progress lines instead of painted.
class WorkerDisplay : public StatusDisplay {
public:
    WorkerDisplay(std::string port, int totalSteps) : port_(std::move(port)), total_(totalSteps) {}

    void ShowControl(DisplayControl) override {}
    void HideControl(DisplayControl) override {}
    void SetStatusText(const char* text) override { status_ = text; }
    void SetStatusColour(StatusColour) override {}
    void SetStatusHint(const std::string&) override {}
    int ReadProgress() override { return position_; }

    void SetProgress(int position) override {
        position_ = position;
        // A line for each whole per cent, not for each of some 2200 steps.
        const int done = std::min(position, total_);
        if (total_ > 0 && done * 100 / total_ == told_ * 100 / total_ && done != 0) return;
        told_ = done;
        Tell("progress " + std::to_string(done) + " " + std::to_string(total_));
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
        Tell(std::string("step ") + step);
    }
    void BlockWritten(int bytes) override {
        ++blocks_;
        bytes_ += bytes;
    }

    bool Armed() const { return armed_; }
    Clock::time_point ArmedAt() const { return armedAt_; }
    bool Succeeded() const { return status_ == kSuccessStatusText; }
    const std::string& Step() const { return step_; }
    int Blocks() const { return blocks_; }
    int Bytes() const { return bytes_; }

private:
    std::string port_;
    int total_;
    int position_ = 0;
    int told_ = -1;
    std::string status_;
    bool armed_ = false;
    Clock::time_point armedAt_;
    std::string step_ = "port";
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
    StartTraceAsAsked();
    if (options.traceSharers > 1) SetTraceSource(port, options.traceSharers);
    Tell("device " + PortDevicePath(port.c_str()));

    std::string problem;
    // Only the image that was checked, and only once its SHA-256 shows it is.
    const bool loaded = LoadHandedOverImage(options, problem);
    WorkerDisplay display(port, UpdateSteps());
    InstallStatusDisplay(display);
    const Clock::time_point start = Clock::now();
    if (!loaded) {
        Tell("reason " + problem);
    } else {
        ApplyPortChoice();
        if (PortHandle == INVALID_HANDLE_VALUE) {
            Tell("reason " + LastOpenFailure());
        } else {
            BeginUpdate();
            // The window's event loop would now wait for the timer's tick.
            if (display.Armed()) {
                std::this_thread::sleep_until(display.ArmedAt() + kTimerDelay);
                ContinueUpdateOnTick();
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ReleasePortHandle();
    EndTrace();

    const bool updated = display.Succeeded();
    const std::string version = LastVersionReply();
    Tell("link " + (version.empty() ? std::string("-") : version) + " " + std::to_string(RetriedAttempts));
    char figures[96];
    std::snprintf(figures, sizeof figures, " %.1f %d %d", seconds, display.Blocks(), display.Bytes());
    Tell(std::string("result ") + (updated ? "updated -" : "failed " + (loaded ? display.Step() : "image")) + figures);
    return updated ? 0 : 1;
}
