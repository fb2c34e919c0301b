#pragma once
// --probe: what each port's bootloader said when woken and asked its version,
// nothing written. The workers do the asking (cli/worker/Worker.h); this tells the
// results.

#include <cstdio>
#include <vector>

#include "cli/record/UpdateRecord.h"

// On `stream`, a line per port: its name, its device, "answered" (or why
// not), the bootloader's version reply in hex, and the adapter; with `json`
// one JSON object per port instead, in the records' keys.
void ShowProbes(std::FILE* stream, const std::vector<UpdateRecord>& probes, bool json);
