#pragma once
// What the workers tell of their devices, gathered, shown as it goes on
// standard error and summed up at the end on standard output.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ChosenImage.h"

struct DeviceProgress {
    std::string port;
    std::string device;
    std::string step = "starting";
    int done = 0;
    int total = 0;
    bool ended = false;
    bool updated = false;
    std::string failedStep;  // where it failed: "port", "handshake", ...
    std::string reason;      // why the port could not be opened, or the worker not run
    double seconds = 0;
    int blocks = 0;
    int bytes = 0;
    std::string bootloaderVersion;  // its version reply, in hex digits; empty when none came
    int retried = 0;                // attempts sent again after silence or a garbled reply
    ChosenImage image;  // what the update writes
};

// Takes one line of a worker's output (cli/Worker.h) into `device`. False
// when the line is none of the worker's.
bool TakeWorkerLine(DeviceProgress& device, const std::string& line);

// Why an update abandoned at a second interrupt in `step` failed, and what
// became of its device.
std::string AbandonedReason(const std::string& step);

// Shows the devices' progress on a stream: on a terminal one line per device,
// redrawn in place at most every tenth of a second; elsewhere one line for
// each step a device begins and one when it ends.
class ProgressView {
public:
    ProgressView(std::FILE* stream, bool redrawable);
    // Takes a line of the worker of devices[device] and shows what it
    // changed, each line on its own, so that no step goes untold however
    // the lines came; a line that is none of the worker's is noted.
    void Take(std::vector<DeviceProgress>& devices, size_t device, const std::string& line);
    // After a change of `devices`; `force` redraws at once.
    void Show(const std::vector<DeviceProgress>& devices, bool force = false);
    // A line of its own, above the devices' lines.
    void Note(const std::vector<DeviceProgress>& devices, const std::string& text);

private:
    void Redraw(const std::vector<DeviceProgress>& devices);

    std::FILE* stream_;
    bool redrawable_;
    int linesDrawn_ = 0;
    std::chrono::steady_clock::time_point drawnAt_;
    std::string drawn_;              // what the devices' lines show now
    std::vector<std::string> told_;  // per device, what was last told line by line
};

// The closing words, on `stream`: a line per device (port, device, result,
// seconds, blocks written), or with `json` one JSON object per device.
void Summarise(std::FILE* stream, const std::vector<DeviceProgress>& devices, bool json);

// The image an update would write, touching no device: where it comes from,
// its blocks and bytes, and its SHA-256; with `json` as one JSON object.
void ShowImage(std::FILE* stream, const ChosenImage& image, bool json);

// The text as a JSON string, quotes included, control characters escaped.
std::string Json(const std::string& text);
