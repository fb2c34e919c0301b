#pragma once
// Choice of the serial port that carries all traffic to the bootloader.

#include <string>

// What choosing `port` (a name such as "COM5", or a device's path; empty when
// none is chosen) does: let go of the port chosen before, open this one into
// PortHandle and show the upgrade button, or "Wrong COM Settings" and the
// advice to change the port, with why as a problem (ReportProblem) and in the
// status's hint.
void ApplyPortChoice(const std::string& port);
