// The Windows tool's window program, velko-firmware.exe: a program of the
// window subsystem has no console to tell a command line's progress on, so
// it is the window alone; velko-firmware-cli.exe is the command line.

#include "ui/RunWindow.h"

int main(int argc, char** argv) { return RunWindow(argc, argv); }
