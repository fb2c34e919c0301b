#include "tests/support/RecordingDisplay.h"

#include <cstdio>

namespace {

RecordedDisplay recorded;

const char* ControlName(DisplayControl control) {
    switch (control) {
    case DisplayControl::StatusLine: return "Label1";
    case DisplayControl::ChangePortAdvice: return "Label2";
    case DisplayControl::UpgradeButton: return "Button2";
    }
    return "?";
}

bool& Visibility(DisplayControl control) {
    switch (control) {
    case DisplayControl::StatusLine: return recorded.label1Visible;
    case DisplayControl::ChangePortAdvice: return recorded.label2Visible;
    case DisplayControl::UpgradeButton: break;
    }
    return recorded.button2Visible;
}

class Recording : public StatusDisplay, public UpdateEvents {
public:
    void ShowControl(DisplayControl control) override {
        Visibility(control) = true;
        recorded.events.push_back(std::string("show ") + ControlName(control));
    }

    void HideControl(DisplayControl control) override {
        Visibility(control) = false;
        recorded.events.push_back(std::string("hide ") + ControlName(control));
    }

    void SetStatusText(const char* text) override {
        recorded.statusText = text;
        recorded.events.push_back(std::string("text ") + text);
    }

    void SetStatusColour(StatusColour colour) override {
        recorded.statusColour = colour;
        recorded.events.push_back(colour == StatusColour::Red ? "colour red" : "colour blue");
    }

    void SetStatusHint(const std::string& hint) override { recorded.statusHint = hint; }

    int ReadProgress() override { return recorded.progress; }

    void SetProgress(int position) override {
        recorded.progress = position;
        recorded.events.push_back("progress " + std::to_string(position));
    }

    void ArmStageTimer() override {
        recorded.timerArmed = true;
        recorded.events.push_back("arm");
    }

    void DisarmStageTimer() override {
        recorded.timerArmed = false;
        recorded.events.push_back("disarm");
    }

    void StepBegun(const char* step, const UpdateTally&) override { recorded.steps.push_back(step); }

    void ProgressMade(const UpdateProgress& progress) override { recorded.lineProgress.push_back(progress); }

    void BlockWritten(int) override { ++recorded.blocksWritten; }

    void UpdateEnded(const UpdateOutcome& outcome) override { recorded.outcomes.push_back(outcome); }

    // Also on standard error, as the window tells a problem.
    void ProblemFound(const std::string& text) override {
        recorded.problems.push_back(text);
        std::fprintf(stderr, "velko-firmware: %s\n", text.c_str());
    }
};

Recording recording;

// Linked into a program, the recording is what its display functions show.
struct InstalledAtStart {
    InstalledAtStart() {
        InstallStatusDisplay(recording);
        FollowUpdate(recording);
    }
} installedAtStart;

}  // namespace

// The reference stays valid across ResetDisplay, which assigns to the same object.
RecordedDisplay& Display() { return recorded; }

void ResetDisplay() {
    recorded = RecordedDisplay{};
    InstallStatusDisplay(recording);
    FollowUpdate(recording);
}
