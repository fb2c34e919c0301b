#pragma once
// What the workers tell of their devices, gathered, shown as it goes on
// standard error and summed up at the end on standard output.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ChosenImage.h"
#include "cli/RedrawnLines.h"
#include "cli/WorkerReport.h"
#include "platform/ChildProcess.h"

using ProgressClock = std::chrono::steady_clock;

struct DeviceProgress {
    std::string port;
    std::string device;
    std::string step = "starting";
    // The line time of the update done and in all, in milliseconds, from
    // the requests the device answered; and when its worker started (when it
    // first spoke, unless set at its start).
    long long lineDone = 0;
    long long lineTotal = 0;
    ProgressClock::time_point startedAt;
    ProgressClock::time_point lastHeardAt;
    bool started = false;
    bool ended = false;
    bool updated = false;
    bool answered = false;  // a probe's: the bootloader answered, nothing written
    // The handshake's round under way, of all it may take; 0 outside it.
    int round = 0;
    int rounds = 0;
    std::string failedStep;   // where it failed: "port", "handshake", ...
    std::string reason;       // why, in words
    std::string deviceState;  // what became of the device, and what now
    double seconds = 0;
    int blocks = 0;
    int bytes = 0;
    std::string bootloaderVersion;  // its version reply, in hex digits; empty when none came
    int retried = 0;                // attempts sent again after silence or a garbled reply
    ChosenImage image;  // what the update writes
};

// Takes one line of a worker's output (cli/WorkerReport.h) into `device`, as
// it came at `now`. Result: text to show on a line of its own (a problem the
// worker told, or a line of its standard error), or empty.
std::string TakeWorkerLine(DeviceProgress& device, const std::string& line,
                           ProgressClock::time_point now = ProgressClock::now());

// After its worker ended as `end` says, its output having ended at
// `endedAt`: a device is updated only when the worker told one well-formed
// result, "updated", and ended with 0; anything else (killed, crashed, its
// output cut, a garbled line) is a failure that may have left a partial
// image. Without a result told, the device keeps the figures its worker told
// last, and its seconds run to `endedAt`.
void SettleDevice(DeviceProgress& device, const ProcessEnd& end,
                  ProgressClock::time_point endedAt = ProgressClock::now());

// A worker asked to abandon its update ends at once; one that has not ended
// after this long is ended by force.
constexpr auto kAbandonBound = std::chrono::seconds(2);

// A device whose update was abandoned at a second interrupt, before its
// worker told the result: failed, and what became of it, with the figures as
// SettleDevice keeps them.
void AbandonDevice(DeviceProgress& device, ProgressClock::time_point endedAt = ProgressClock::now());

// Shows the devices' progress on a stream: on a terminal one line per device,
// each within the terminal's width, redrawn in place at most every tenth of a
// second; elsewhere one line for each step a device begins and one when it
// ends.
class ProgressView {
public:
    // `columns` 0: as wide as the terminal says it is at each redraw.
    // `quiet`: the lines of their own alone, no progress.
    ProgressView(std::FILE* stream, bool redrawable, int columns = 0, bool quiet = false);
    // Takes a line of the worker of devices[device] and shows what it
    // changed, each line on its own, so that no step goes untold however
    // the lines came.
    void ShowWorkerLine(std::vector<DeviceProgress>& devices, size_t device, const std::string& line);
    // After a line was taken into `devices` (TakeWorkerLine): its `aside`,
    // when there is one, and what it changed.
    void ShowTaken(const std::vector<DeviceProgress>& devices, const std::string& aside);
    // After a change of `devices`; `force` redraws at once.
    void Show(const std::vector<DeviceProgress>& devices, bool force = false);
    // A line of its own, above the devices' lines.
    void PrintAbove(const std::vector<DeviceProgress>& devices, const std::string& text);

private:
    void Redraw(const std::vector<DeviceProgress>& devices);

    std::FILE* stream_;
    bool redrawable_;
    int columns_;
    bool quiet_;
    RedrawnLines block_;
    std::vector<std::string> drawn_;  // what the devices' lines show now
    std::vector<std::string> told_;   // per device, what was last told line by line
};

// What the device is at, in a few words: its step ("erase"), "waiting for
// the bootloader: round 3 of 20" once a round went unanswered, or how it
// ended ("updated", "failed at program", ...).
std::string ProgressWords(const DeviceProgress& device);

// The line of a device's progress, at most `columns` columns wide (the
// terminal's width less one, so that the cursor never wraps).
std::string ProgressLine(const DeviceProgress& device, size_t portWidth, size_t columns,
                         ProgressClock::time_point now);
// The same after `label`, the port's name and what stands beside it, padded.
std::string LabelledProgressLine(const DeviceProgress& device, const std::string& label, size_t columns,
                                 ProgressClock::time_point now);

// The closing words, on `stream`: a line per device (port, device, result,
// seconds, blocks written, and for a failure why and what became of the
// device), each within the width a person reads there (TerminalText.h).
// `columns` 0: that width.
void Summarise(std::FILE* stream, const std::vector<DeviceProgress>& devices, size_t columns = 0);

// The image an update would write, touching no device: where it comes from,
// its blocks and bytes, and its SHA-256; with `json` as one JSON object.
void ShowImage(std::FILE* stream, const ChosenImage& image, bool json);
