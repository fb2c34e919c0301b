#pragma once
// The update and the port choice shown on Form1's controls.

#include <string>

// From now on the window's status (update/DisplayOperations.h) acts on
// Form1, which must exist whenever it is called, and the problems the update
// tells (update/UpdateEvents.h) go to standard error.
void ShowOnForm1();

// A problem the window shows at most as a hint, in one line on standard
// error, for whoever started the tool from a terminal.
void PrintProblem(const std::string& text);

// Text of ComboBox1's selected item; empty when no item is selected.
std::string ChosenPortName();
