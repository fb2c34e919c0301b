#pragma once
// One device's update, in a process of its own: the port named on the
// command line, the image handed over by the process that started this one,
// the whole update in one call (RunUpdate); with --probe, the handshake
// alone, which writes nothing. What happens goes to standard output, for
// that process, in the lines of cli/report/WorkerReport.h, the result last.

#include "cli/options/CommandLine.h"

// Exit status: 0 when the device was updated (a probe's bootloader
// answered), 1 otherwise.
int RunWorker(const CommandLine& options);
