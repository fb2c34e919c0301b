#include "ui/RunWindow.h"

#include <cstdio>

#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/FileSizeLimit.h"
#include "ui/EndOnRequest.h"
#include "ui/FormDisplay.h"
#include "ui/Toolkit.h"
#include "ui/Unit1.h"

bool WantsWindow(const std::vector<std::string>& arguments) {
    for (size_t at = 0; at < arguments.size();) {
        const size_t length = ToolkitOptionLength(arguments, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool IsToolkitOption(const std::string& argument) { return ToolkitOptionLength({argument, {}}, 0) > 0; }

int RunWindow(int argc, char** argv) {
    // Started over SSH, say: a toolkit without a display would abort.
    if (!HasDisplay(argc, argv)) {
        std::fputs(
            "velko-firmware: no display to show the window on; to update from a terminal, use --port "
            "(see velko-firmware --help)\n",
            stderr);
        return 2;
    }
    LetWritesFailAtFileSizeLimit();
    if (const std::string problem = StartTraceAsAsked(); !problem.empty()) PrintProblem(problem);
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
