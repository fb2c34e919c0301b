#include "tests/support/RecordingDisplay.h"

namespace {

RecordedDisplay recorded;

const char* ControlName(DisplayControl control) {
    switch (control) {
    case DisplayControl::Label1: return "Label1";
    case DisplayControl::Label2: return "Label2";
    case DisplayControl::Button2: return "Button2";
    }
    return "?";
}

bool& Visibility(DisplayControl control) {
    switch (control) {
    case DisplayControl::Label1: return recorded.label1Visible;
    case DisplayControl::Label2: return recorded.label2Visible;
    case DisplayControl::Button2: break;
    }
    return recorded.button2Visible;
}

}  // namespace

RecordedDisplay& Display() { return recorded; }

void ResetDisplay() { recorded = RecordedDisplay{}; }

void ShowControl(DisplayControl control) {
    Visibility(control) = true;
    recorded.events.push_back(std::string("show ") + ControlName(control));
}

void HideControl(DisplayControl control) {
    Visibility(control) = false;
    recorded.events.push_back(std::string("hide ") + ControlName(control));
}

void SetStatusText(const char* text) {
    recorded.statusText = text;
    recorded.events.push_back(std::string("text ") + text);
}

void SetStatusColour(StatusColour colour) {
    recorded.statusColour = colour;
    recorded.events.push_back(colour == StatusColour::Red ? "colour red" : "colour blue");
}

void SetStatusHint(const std::string& hint) { recorded.statusHint = hint; }

int ReadProgress() { return recorded.progress; }

void SetProgress(int position) {
    recorded.progress = position;
    recorded.events.push_back("progress " + std::to_string(position));
}

void ArmTimer1() {
    recorded.timerArmed = true;
    recorded.events.push_back("arm");
}

void DisarmTimer1() {
    recorded.timerArmed = false;
    recorded.events.push_back("disarm");
}

std::string ChosenPortName() { return recorded.chosenPort; }
