#pragma once
// The window tool from start to end: the trace when VELKO_TRACE asks for
// one, the application object, Form1 with its modal run inside its
// creation, then the main run; at the end the chosen port is let go and the
// trace written out. A request of the system to end (SIGTERM, SIGHUP,
// SIGINT) ends it the same way (ui/EndOnRequest.h). Always returns 0.

int RunWindow(int argc, char** argv);
