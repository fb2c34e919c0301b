#pragma once
// The update and the port choice shown on Form1's controls.

#include <string>

// From now on the display functions act on Form1, which must exist whenever
// they are called.
void ShowOnForm1();

// A problem the window shows at most as a hint, in one line on standard
// error, for whoever started the tool from a terminal.
void PrintProblem(const std::string& text);
