// The Windows tool's console program, velko-firmware-cli.exe: the command
// line alone, with an exit status for scripts.

#include "cli/RunCommandLine.h"
#include "platform/ChildProcess.h"

int main(int argc, char** argv) {
    return RunCommandLine(ProgramArguments(argc, argv), CommandLineProgram::ConsoleBesideWindow);
}
