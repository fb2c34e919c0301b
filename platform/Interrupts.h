#pragma once
// A Ctrl+C in the terminal, a hang-up of the terminal or a polite kill end a
// program at once unless it says otherwise; one that is writing a device
// must finish the update first, so that the device is never left half
// written on a request the user could not see the cost of.

// From now on this process takes no notice of them (SIGINT, SIGTERM, SIGHUP;
// on Windows the console's Ctrl+C and Ctrl+Break), nor of a reader of its
// output that has gone (SIGPIPE: the write fails instead).
void IgnoreInterrupts();

// From now on they only set a flag that InterruptRequested reads, so that a
// program that waits on others can say what it does about them.
void NoteInterrupts();
bool InterruptRequested();
