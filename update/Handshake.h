#pragma once
// The handshake that wakes the device's bootloader: round after round, the
// wake-up text, Timer1 armed, a pause, and the version request, until the
// bootloader answers. Every update begins with it (stage 0); a probe is
// nothing else.

#include "update/DisplayOperations.h"

// A device running its application needs the wake-up text, and some time
// after it, before its bootloader listens; the window's 20 rounds give it
// about half a minute with a silent line. The command line lets a fixture
// wait less for boards that answer at once, or longer for slow ones.
inline constexpr int kDefaultHandshakeRounds = 20;
inline constexpr int kFewestHandshakeRounds = 1;
inline constexpr int kMostHandshakeRounds = 100;

// A ready bootloader answers the version request with four data bytes and the
// checksum.
inline constexpr int kVersionReplyLength = 5;

// The rounds of every handshake from now on, kFewestHandshakeRounds to
// kMostHandshakeRounds; the window keeps the default.
void SetHandshakeRounds(int rounds);
int CurrentHandshakeRounds();

// The rounds on PortHandle, each told to the display as it begins
// (ReportHandshakeRound). True once the bootloader answered.
bool WakeBootloader();

// The handshake alone, as an update begins, and nothing after it: no erase,
// no write, no finish command, so the device keeps what it holds (and waits
// in its bootloader). Its outcome: "updated" stays false; an empty step says
// the bootloader answered.
UpdateOutcome ProbeBootloader();
