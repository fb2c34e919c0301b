#pragma once
// One device's update, in a process of its own, as the window runs it: the
// port chosen as the port list chooses it, "Upgrade software" pressed, the
// timer's tick a second after the handshake armed it. What happens goes to
// standard output for the process that started this one, a line each:
//   device PATH              the device the port stands for
//   step NAME                handshake, erase, program, eeprom, finish
//   progress DONE TOTAL      steps of the passes done, of all they take
//   reason TEXT              why the port could not be opened
//   link VERSION RETRIED     the bootloader's version reply in hex digits, or
//                            "-" for none; the attempts sent again
//   result RESULT STEP SECONDS BLOCKS BYTES
//                            RESULT is "updated" or "failed"; STEP is where
//                            it failed ("port", "handshake", ...) or "-";
//                            BLOCKS the blocks written, BYTES their data

#include "cli/CommandLine.h"

// Exit status: 0 when the device was updated, 1 otherwise.
int RunWorker(const CommandLine& options);
