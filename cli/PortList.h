#pragma once
// --list-ports: the serial ports there are, and what COM1 to COM11 stand for.

#include <cstdio>
#include <vector>

#include "platform/PortNames.h"

// On `stream`: a line per port of `ports` (its device, what it is, its USB
// adapter's identity, the COM name that stands for it, its stable name),
// then a line per name of the window's list; with `json` instead, one JSON
// object per port of `ports`, absent values null.
void ShowPortList(std::FILE* stream, const std::vector<SerialPortInfo>& ports, bool json);
