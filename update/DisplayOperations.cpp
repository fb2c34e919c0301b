#include "update/DisplayOperations.h"

namespace {

// Set by the program before anything reports.
StatusDisplay* installed = nullptr;

}  // namespace

// Stores only the address: the caller keeps ownership, and a later call replaces the earlier
// display.
void InstallStatusDisplay(StatusDisplay& display) { installed = &display; }

void ShowControl(DisplayControl control) { installed->ShowControl(control); }

void HideControl(DisplayControl control) { installed->HideControl(control); }

void SetStatusText(const char* text) { installed->SetStatusText(text); }

void SetStatusColour(StatusColour colour) { installed->SetStatusColour(colour); }

void SetStatusHint(const std::string& hint) { installed->SetStatusHint(hint); }

int ReadProgress() { return installed->ReadProgress(); }

void SetProgress(int position) { installed->SetProgress(position); }

void ArmTimer1() { installed->ArmTimer1(); }

void DisarmTimer1() { installed->DisarmTimer1(); }

std::string ChosenPortName() { return installed->ChosenPortName(); }

// Does nothing on a display that leaves StepBegun at its empty default.
void ReportStep(const char* step) { installed->StepBegun(step); }

void ReportBlockWritten(int bytes) { installed->BlockWritten(bytes); }

void ReportHandshakeRound(int round, int rounds) { installed->HandshakeRound(round, rounds); }

void ReportUpdateEnded(const UpdateOutcome& outcome) { installed->UpdateEnded(outcome); }

void ReportProblem(const std::string& text) { installed->ProblemFound(text); }

// Reaches the display as three ordinary calls, so a StatusDisplay needs no method of its own for
// this error.
void ShowProgrammingError() {
    ShowControl(DisplayControl::Label1);
    SetStatusColour(StatusColour::Red);
    SetStatusText("Programming error");
}
