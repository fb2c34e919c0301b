#include "update/DisplayOperations.h"

namespace {

// Set by the window before anything reports; none without a window.
StatusDisplay* installed = nullptr;

}  // namespace

void InstallStatusDisplay(StatusDisplay& display) { installed = &display; }

void ShowControl(DisplayControl control) {
    if (installed != nullptr) installed->ShowControl(control);
}

void HideControl(DisplayControl control) {
    if (installed != nullptr) installed->HideControl(control);
}

void SetStatusText(const char* text) {
    if (installed != nullptr) installed->SetStatusText(text);
}

void SetStatusColour(StatusColour colour) {
    if (installed != nullptr) installed->SetStatusColour(colour);
}

void SetStatusHint(const std::string& hint) {
    if (installed != nullptr) installed->SetStatusHint(hint);
}

int ReadProgress() { return installed != nullptr ? installed->ReadProgress() : 0; }

void SetProgress(int position) {
    if (installed != nullptr) installed->SetProgress(position);
}

void ArmStageTimer() {
    if (installed != nullptr) installed->ArmStageTimer();
}

void DisarmStageTimer() {
    if (installed != nullptr) installed->DisarmStageTimer();
}

void ShowProgrammingError() {
    ShowControl(DisplayControl::StatusLine);
    SetStatusColour(StatusColour::Red);
    SetStatusText("Programming error");
}
