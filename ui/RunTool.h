#pragma once
// The tool from start to end: the application object, Form1 with its modal
// run inside its creation, then the main run; at the end the chosen port is
// let go. Always returns 0.

int RunTool(int argc, char** argv);
