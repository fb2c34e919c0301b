#pragma once
// A device's progress in one line of text: its words, its figure, its bar
// and the time left, within a terminal's width.

#include <string>
#include <vector>

#include "cli/report/DeviceProgress.h"

// What the device is at, in a few words: its step ("erase"), "waiting for
// the bootloader: round 3 of 20" once a round went unanswered, or how it
// ended ("updated", "failed at program", ...).
std::string ProgressWords(const DeviceProgress& device);

// The line of a device's progress, at most `columns` columns wide (the
// terminal's width less one, so that the cursor never wraps).
std::string ProgressLine(const DeviceProgress& device, size_t portWidth, size_t columns, ProgressClock::time_point now);
// The same after `label`, the port's name and what stands beside it, padded.
std::string LabelledProgressLine(const DeviceProgress& device, const std::string& label, size_t columns,
                                 ProgressClock::time_point now);

// The widest of the devices' port names, in columns.
size_t PortWidth(const std::vector<DeviceProgress>& devices);
