#include "ui/RunTool.h"

#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/FileSizeLimit.h"
#include "ui/EndOnRequest.h"
#include "ui/FormDisplay.h"
#include "ui/Unit1.h"

int RunTool(int argc, char** argv) {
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
