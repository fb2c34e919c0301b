#pragma once
// The devices' progress shown on standard error as their updates go on.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/report/DeviceProgress.h"
#include "cli/view/RedrawnLines.h"

// Shows the devices' progress on a stream: on a terminal one line per device,
// each within the terminal's width, redrawn in place at most every tenth of a
// second; elsewhere one line for each step a device begins and one when it
// ends.
class ProgressView {
public:
    // `columns` 0: as wide as the terminal says it is at each redraw.
    // `quiet`: the lines of their own alone, no progress.
    ProgressView(std::FILE* stream, bool redrawable, int columns = 0, bool quiet = false);
    // After a worker's line was taken into `devices` (TakeWorkerLine): its
    // `aside`, when there is one, and what it changed, each line on its
    // own, so that no step goes untold however the lines came.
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
