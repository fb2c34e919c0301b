#pragma once
// The window tool from start to end: the trace when VELKO_TRACE asks for
// one, the application object, Form1 with its modal run inside its
// creation, then the main run; at the end the chosen port is let go and the
// trace written out. A request of the system to end (SIGTERM, SIGHUP,
// SIGINT) ends it the same way (ui/EndOnRequest.h). Returns 0; 2, with one
// line on standard error, when there is no display to show the window on.

#include <string>
#include <vector>

int RunWindow(int argc, char** argv);

// Whether the arguments (those after the program's name) ask for the
// window: none at all, or only the window toolkit's own options
// (-platform xcb, -style fusion, ...).
bool WantsWindow(const std::vector<std::string>& arguments);

// Whether the argument is itself one of the window toolkit's own options.
bool IsToolkitOption(const std::string& argument);
