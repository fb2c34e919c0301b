#pragma once
// One device's update, in a process of its own, as the window runs it: the
// port chosen as the port list chooses it, "Upgrade software" pressed, the
// timer's tick a second after the handshake armed it; with --probe, the
// handshake alone, which writes nothing. What happens goes to
// standard output, for the process that started this one, in the lines of
// cli/WorkerReport.h, the result last.

#include "cli/CommandLine.h"

// Exit status: 0 when the device was updated (a probe's bootloader
// answered), 1 otherwise.
int RunWorker(const CommandLine& options);
