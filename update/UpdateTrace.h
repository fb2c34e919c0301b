#pragma once
// The trace of an update run without the window (link/Trace.h says what it
// holds), for a process that updates one device.

#include <string>

struct UpdateTraceSettings {
    std::string file;  // empty: the file VELKO_TRACE names, if it names one
    // Marks every line, for `sharers` processes tracing into one file at once.
    std::string port;
    int sharers = 1;
    // Given each line as it ends (without its line end, nor the port's
    // mark), with or without a file; null for none.
    void (*echo)(const std::string& line) = nullptr;
};

// Started as its users ask for it. Result: why it cannot be written in the
// file, for the caller to tell; empty when it is written or not asked for.
std::string StartUpdateTrace(const UpdateTraceSettings& settings);

// Writes out what is buffered and closes the file.
void EndUpdateTrace();
