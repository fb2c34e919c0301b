#pragma once
// What the workers told of one device's update, read from their lines, and
// how it stands once its worker has ended: the state the views, the summary
// and the record show.

#include <chrono>
#include <string>

#include "cli/options/ChosenImage.h"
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
    ChosenImage image;              // what the update writes
};

// Takes one line of a worker's output (cli/report/WorkerReport.h) into `device`, as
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

// A device whose update was abandoned at a second interrupt, before its
// worker told the result: failed, and what became of it, with the figures as
// SettleDevice keeps them.
void AbandonDevice(DeviceProgress& device, ProgressClock::time_point endedAt = ProgressClock::now());
