#pragma once
// The passes that change the device's memory. Each returns 0, or -1 after a
// failed command, having shown "Programming error" itself.

int ErasePass();
int ProgramPass();
int EepromPass();

// The progress steps a whole update's passes take for the loaded image: one
// for each erase command, and one for each run of the table in each of the
// two write passes.
int UpdateSteps();
