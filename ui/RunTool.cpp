#include "ui/RunTool.h"

#include <cstdio>
#include <optional>
#include <string>

#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/Environment.h"
#include "platform/FileSizeLimit.h"
#include "ui/EndOnRequest.h"
#include "ui/Unit1.h"

namespace {

// VELKO_TRACE names a file the conversation with the device is appended to,
// for support; without it nothing is traced.
void StartTraceIfAsked() {
    const std::optional<std::string> path = EnvironmentValue("VELKO_TRACE");
    if (!path || path->empty()) return;
    std::string error;
    if (!StartTrace(path->c_str(), error))
        std::fprintf(stderr, "velko-firmware: no trace is written to %s: %s\n", path->c_str(), error.c_str());
}

}  // namespace

int RunTool(int argc, char** argv) {
    LetWritesFailAtFileSizeLimit();
    StartTraceIfAsked();
    TApplication application(argc, argv);
    Application->CatchTerminateRequests([](TObject*) { EndOnRequest(); });
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception& error) {
        Application->ShowException(error);
    }
    Application->MainForm = nullptr;
    delete Form1;
    Form1 = nullptr;
    // The port goes back, with its lock file, before the tool ends.
    ReleasePortHandle();
    EndTrace();
    return 0;
}
