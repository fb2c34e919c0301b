#pragma once
// A stand-in for the window's display operations: it keeps the state a
// window would show and records every operation in order, so tests check
// both what the user ends up seeing and the order it was shown in.

#include <string>
#include <vector>

#include "update/DisplayOperations.h"

struct RecordedDisplay {
    bool label1Visible = false;
    bool label2Visible = false;
    bool button2Visible = false;
    std::string statusText = "---------------";
    StatusColour statusColour = StatusColour::Red;
    std::string statusHint;
    int progress = 0;
    bool timerArmed = false;
    std::string chosenPort;
    int blocksWritten = 0;  // not among the events
    // How each update ended, and the problems told, not among the events.
    std::vector<UpdateOutcome> outcomes;
    std::vector<std::string> problems;
    // One entry per operation: "show Label1", "hide Button2",
    // "text Programming error", "colour red", "progress 3", "arm", "disarm".
    // Reading the progress or the port, and setting the hint, which shows
    // nothing by itself, is not recorded.
    std::vector<std::string> events;
};

// The display as the operations left it; tests may set chosenPort. Linked
// into a program, it is what the display functions show.
RecordedDisplay& Display();

// Back to the window's state at start, with no events, and installed again.
void ResetDisplay();
