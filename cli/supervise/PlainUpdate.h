#pragma once
// The devices named on the command line, updated at once, each by a worker
// of its own (or, with --probe, each bootloader asked its version): shown as
// they go on standard error, summed up or recorded on standard output.

#include "cli/options/ChosenImage.h"
#include "cli/options/CommandLine.h"

// `options` are the workers' (the image checked, the ports selected). Exit
// status: 0 when every device was updated (a probe's bootloader answered)
// and recorded, 1 otherwise, 130 when a second interrupt abandoned the
// updates under way.
int UpdateDevices(const CommandLine& options, const ChosenImage& image);
