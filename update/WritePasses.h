#pragma once
// The passes that change the device's memory. Each returns 0, or -1 after a
// failed command, having shown "Programming error" itself.

int ErasePass();
int ProgramPass();
int EepromPass();
