#pragma once
// Driving the window in tests through the form toolkit, whatever toolkit
// draws it: waiting on the event loop, and the window as the tool leaves it
// after its first close.

#include <functional>
#include <vector>

#include "ui/TForm.h"
#include "ui/Unit1.h"

// Handles events until `done` holds or `timeoutMs` has passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Handles events for `milliseconds`.
void WaitFor(int milliseconds);

// Points the port names at an empty folder, so no test opens a real port.
// Under Wine they name the build's own folder of simulated ports already.
void UseNoRealPorts();

// Swaps a handler for the length of a scope.
class HandlerSwap {
public:
    HandlerSwap(TNotifyEvent& slot, TNotifyEvent replacement) : slot_(slot), saved_(slot) {
        slot_ = std::move(replacement);
    }
    ~HandlerSwap() { slot_ = saved_; }
    HandlerSwap(const HandlerSwap&) = delete;
    HandlerSwap& operator=(const HandlerSwap&) = delete;

private:
    TNotifyEvent& slot_;
    TNotifyEvent saved_;
};

// The application and Form1 as the tool's entry makes them, with the first,
// modal run closed at once: Form1 is then the application's main window, and
// its events run whenever the caller lets the event loop run.
class ShownWindow {
public:
    ShownWindow(int& argc, char** argv);
    ~ShownWindow();
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

private:
    TApplication application_;
};

// The main of a test program that drives the window as the tool leaves it
// after its first close: created, loaded, shown again and the application's
// main window. Real ports are kept out of reach (UseNoRealPorts).
int RunTestsOnShownWindow(int argc, char** argv);

// Form1's controls of a fixed size as the tool lays them out, in 96-DPI
// pixels: their bounds, whether each is shown at start, and their fonts'
// pixel heights.
struct StoredControl {
    const char* name;
    const TControl* control;
    TRect bounds;
    bool shown;
    int fontPixels;
};

inline std::vector<StoredControl> StoredControls() {
    return {
        {"ComboBox1", Form1->ComboBox1, {16, 16, 97, 24}, true, 13},
        {"Memo1", Form1->Memo1, {0, 224, 353, 89}, true, 11},
        {"Button14", Form1->Button14, {8, 120, 75, 25}, true, 11},
        {"ProgressBar1", Form1->ProgressBar1, {8, 80, 233, 17}, true, 11},
        {"Button2", Form1->Button2, {136, 16, 97, 25}, false, 11},
        {"Button1", Form1->Button1, {160, 120, 75, 25}, true, 11},
    };
}
