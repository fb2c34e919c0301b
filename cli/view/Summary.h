#pragma once
// The closing words of the plain update and the station on standard output,
// and the image an update would write.

#include <cstdio>
#include <vector>

#include "cli/options/ChosenImage.h"
#include "cli/report/DeviceProgress.h"

// The closing words, on `stream`: a line per device (port, device, result,
// seconds, blocks written, and for a failure why and what became of the
// device), each within the width a person reads there (TerminalText.h).
// `columns` 0: that width.
void Summarise(std::FILE* stream, const std::vector<DeviceProgress>& devices, size_t columns = 0);

// The image an update would write, touching no device: where it comes from,
// its blocks and bytes, and its SHA-256; with `json` as one JSON object.
void ShowImage(std::FILE* stream, const ChosenImage& image, bool json);
