#pragma once
// What the update and the port choice show the user, as plain functions, so
// that they report without knowing any widget. The window (ui/) implements
// them on Form1; tests link a recording stand-in instead. Only
// ShowProgrammingError is defined here, once, from the others.

#include <string>

enum class DisplayControl { Label1, Label2, Button2 };
enum class StatusColour { Red, Blue };

void ShowControl(DisplayControl control);
void HideControl(DisplayControl control);

// Label1's caption and font colour; a hidden label stays hidden.
void SetStatusText(const char* text);
void SetStatusColour(StatusColour colour);
// The hint of Label1 and Label2 ("Change COM"): why the chosen port failed,
// for a user who sees no standard error; empty for none.
void SetStatusHint(const std::string& hint);

// ProgressBar1's position, read back from the bar and set unchanged.
int ReadProgress();
void SetProgress(int position);

// Timer1: arming an armed timer does not restart its delay.
void ArmTimer1();
void DisarmTimer1();

// Text of ComboBox1's selected item; empty when no item is selected.
std::string ChosenPortName();

// Label1 shown, red, "Programming error"; nothing else changes.
void ShowProgrammingError();
