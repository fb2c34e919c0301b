#pragma once
// The tool from start to end: the trace when VELKO_TRACE asks for one, the
// application object, Form1 with its modal run inside its creation, then the
// main run; at the end the chosen port is let go and the trace written out.
// Always returns 0.

int RunTool(int argc, char** argv);
