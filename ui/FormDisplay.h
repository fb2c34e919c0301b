#pragma once
// The update and the port choice shown on Form1's controls.

// From now on the display functions act on Form1, which must exist whenever
// they are called.
void ShowOnForm1();
