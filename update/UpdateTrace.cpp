#include "update/UpdateTrace.h"

#include "link/Trace.h"

std::string StartUpdateTrace(const std::string& port, int sharers) {
    std::string problem = StartTraceAsAsked();
    if (sharers > 1) SetTraceSource(port, sharers);
    return problem;
}

void EndUpdateTrace() { EndTrace(); }
