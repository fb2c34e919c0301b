#pragma once
// The trace of an update run without the window (link/Trace.h says what it
// holds), for a process that updates one device.

#include <string>

// Started when VELKO_TRACE names a file, as the tool's users ask for one,
// each line marked with `port` when `sharers` processes trace into one file
// at once. Result: why it cannot be written there, for the caller to tell;
// empty when it is written or not asked for.
std::string StartUpdateTrace(const std::string& port, int sharers);

// Writes out what is buffered and closes the file.
void EndUpdateTrace();
