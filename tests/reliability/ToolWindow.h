#pragma once
// The tool's window on Qt's offscreen platform, worked through its controls
// as a user works it, for whole updates against the simulated bootloader.

#include <string>

#include "tests/ui/UiTestSupport.h"

// Starts the application and Form1 as the tool's entry does; the first,
// modal run is closed at once, so Form1 is the main window afterwards and
// its events run whenever this program lets the event loop run.
class ToolWindow {
public:
    ToolWindow();
    ~ToolWindow();
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    // Selects `name` in the port list. False when the list has no such item
    // or the item is selected already (no change, so no open).
    bool ChoosePort(const std::string& name);

    // Presses "Upgrade software" and lets the event loop run, and with it the
    // timer's tick, until the update has ended or timeoutMs has passed.
    // False when it had not ended.
    bool RunUpdate(int timeoutMs);

    std::string StatusText() const;
    std::string StatusColour() const;  // "red", "blue" or "other"
    bool StatusShown() const;
    bool ChangeComShown() const;
    bool UpgradeShown() const;
    int Progress() const;

private:
    ShownWindow window_;
};

inline constexpr const char* kSuccessText = "Programming Succesfull";
inline constexpr const char* kErrorText = "Programming error";
inline constexpr const char* kWrongComText = "Wrong COM Settings";
