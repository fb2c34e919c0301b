#pragma once
// A stand-in for the window's status and a follower of the update's events:
// it keeps the state the window would show, in the window's own names, and
// records every operation in order, so tests check both what the user ends
// up seeing and the order it was shown in.

#include <string>
#include <vector>

#include "update/DisplayOperations.h"
#include "update/UpdateEvents.h"

struct RecordedDisplay {
    bool label1Visible = false;
    bool label2Visible = false;
    bool button2Visible = false;
    std::string statusText = "---------------";
    StatusColour statusColour = StatusColour::Red;
    std::string statusHint;
    int progress = 0;
    bool timerArmed = false;
    // What the update told, not among the events: the steps begun, the
    // line time done and in all at each progress, the blocks written, how
    // each update ended, and the problems.
    std::vector<std::string> steps;
    std::vector<UpdateProgress> lineProgress;
    int blocksWritten = 0;
    std::vector<UpdateOutcome> outcomes;
    std::vector<std::string> problems;
    // One entry per operation, on the control the window shows it with:
    // "show Label1" (the status line), "hide Label2" (the advice to change
    // the port), "show Button2" (the upgrade button), "text Programming
    // error", "colour red", "progress 3", "arm", "disarm" (the stage timer,
    // Timer1). Reading the progress, and setting the hint, which shows
    // nothing by itself, is not recorded.
    std::vector<std::string> events;
};

// The display as the operations left it. Linked into a program, it is what
// the display functions show and what the update tells.
RecordedDisplay& Display();

// Back to the window's state at start, with no events, and installed again.
void ResetDisplay();
