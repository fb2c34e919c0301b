#pragma once
// What the update and the port choice show in a window, as plain functions
// named after what each thing shown is for, so that they report without
// knowing any widget. The window implements StatusDisplay on its controls
// and installs it before anything reports; each function below goes to it.
// A caller without a window installs none: then nothing is shown, and the
// progress reads 0. Only ShowProgrammingError is made here, from the others.
// What a front end learns of the update is the other seam,
// update/UpdateEvents.h.

#include <string>

// The status line; the advice to choose another port, shown beside it when
// the chosen port cannot be opened; the button that starts an update.
enum class DisplayControl { StatusLine, ChangePortAdvice, UpgradeButton };
enum class StatusColour { Red, Blue };

void ShowControl(DisplayControl control);
void HideControl(DisplayControl control);

// The status line's text and colour; a hidden status line stays hidden.
void SetStatusText(const char* text);
void SetStatusColour(StatusColour colour);
// The hint of the status line and of the advice: why the chosen port
// failed, for a user who sees no standard error; empty for none.
void SetStatusHint(const std::string& hint);

// The progress bar's position, read back from the bar and set unchanged.
int ReadProgress();
void SetProgress(int position);

// The timer whose tick runs the programming stage (ContinueUpdateOnTick):
// arming an armed timer does not restart its delay.
void ArmStageTimer();
void DisarmStageTimer();

// The status line shown, red, "Programming error"; nothing else changes.
void ShowProgrammingError();

class StatusDisplay {
public:
    virtual ~StatusDisplay() = default;
    virtual void ShowControl(DisplayControl control) = 0;
    virtual void HideControl(DisplayControl control) = 0;
    virtual void SetStatusText(const char* text) = 0;
    virtual void SetStatusColour(StatusColour colour) = 0;
    virtual void SetStatusHint(const std::string& hint) = 0;
    virtual int ReadProgress() = 0;
    virtual void SetProgress(int position) = 0;
    virtual void ArmStageTimer() = 0;
    virtual void DisarmStageTimer() = 0;
};

// From now on the functions above go to `display`, which must outlive its
// use.
void InstallStatusDisplay(StatusDisplay& display);
