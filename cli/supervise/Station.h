#pragma once
// --station: the tool keeps running at the end of a production line or on a
// service bench, and updates each device once as it is attached. A port that
// appears (an adapter plugged in, a device with a USB serial of its own)
// starts an update of it; afterwards the port is left alone (no wake-up
// text, which could send a freshly updated device back into its bootloader)
// until it has gone and come back, or the operator presses Enter, which
// starts every port that waits (a fixture whose adapter stays plugged in).
// A failed update waits like any other. Ctrl+C: no new update starts, those
// under way finish (a second abandons them), then a summary.

#include <string>
#include <vector>

#include "cli/options/ChosenImage.h"
#include "cli/options/CommandLine.h"
#include "platform/PortNames.h"

// The ports of the station there now, in the order given: each named port
// (a COM name, a path) for which `isPresent` says so, then for each
// usb:VID:PID[:SERIAL] the ports among `listing` whose adapter has that
// identity; each port once.
std::vector<std::string> PortsPresent(const std::vector<std::string>& given,
                                      const std::vector<SerialPortInfo>& listing,
                                      bool (*isPresent)(const std::string& port));

// Runs the station on `options.ports` (the workers' options, the image
// checked) until interrupted. Exit status: 0 when every update of the
// session succeeded and was recorded, 1 otherwise, 130 when a second
// interrupt abandoned the updates under way.
int RunStation(const CommandLine& options, const ChosenImage& image);
