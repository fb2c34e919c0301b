#include "update/UpdateTrace.h"

#include "link/Trace.h"

std::string StartUpdateTrace(const UpdateTraceSettings& settings) {
    std::string problem = StartTraceAsAsked(settings.file);
    if (settings.sharers > 1) SetTraceSource(settings.port, settings.sharers);
    if (settings.echo != nullptr) EchoTrace(settings.echo);
    return problem;
}

void EndUpdateTrace() { EndTrace(); }
