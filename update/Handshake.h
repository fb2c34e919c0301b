#pragma once
// The handshake that wakes the device's bootloader: round after round, the
// wake-up text, the stage timer armed, a pause, and the version request,
// until the bootloader answers. Every update begins with it (stage 0); a
// probe is nothing else (RunUpdate's UpdateEnd::AfterHandshake).

#include <chrono>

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

// ReadVersion on PortHandle; a reply is told as this update's version
// (ReportVersionReply).
int ReadBootloaderVersion();

// `rounds` rounds on PortHandle, each told as it begins
// (ReportHandshakeRound), with the time of the first wake-up, from which the
// programming stage is due. True once the bootloader answered.
bool WakeBootloader(int rounds, std::chrono::steady_clock::time_point& firstWakeUp);
