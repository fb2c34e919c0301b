// The tool's entry: the window when started without options (or with the
// window toolkit's own), the command line otherwise.

#include "cli/RunCommandLine.h"
#include "platform/ChildProcess.h"
#include "ui/RunWindow.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    if (!WantsWindow(arguments))
        return RunCommandLine(arguments, CommandLineProgram::WindowWithoutOptions, IsToolkitOption);
    return RunWindow(argc, argv);
}
