#pragma once
// The signals by which a desktop, a terminal or another program asks a
// process to end (SIGTERM, SIGHUP, SIGINT), turned into something an event
// loop can watch, so that the program ends in its own time and order.

// From this call on, those signals no longer end the process: each one makes
// the returned descriptor readable until TakeTerminateSignals. Calling it
// again returns the same descriptor. -1 when it cannot be set up, and the
// signals keep their usual effect.
int CatchTerminateSignals();

// Takes the signals that arrived since the last call; true when any did.
bool TakeTerminateSignals();
