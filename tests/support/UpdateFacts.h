#pragma once
// The tool's timings and counts as the tests rely on them, stated once: what
// the device and the user see of the line, the handshake, the passes and the
// window. What follows from the image (blocks, runs, requests) is worked out
// from the loaded image (tests/support/TestImage.h), never written down.

#include <cstdint>

// The line and the commands.
inline constexpr int kLineBaud = 9600;
inline constexpr int kReadTimeoutMs = 280;    // per attempt that meets silence
inline constexpr int kWriteTimeoutMs = 1000;  // per write that finds no room, and a little more per byte
inline constexpr int kAttemptsPerCommand = 4;

// The handshake: up to 20 rounds of the wake-up text, a pause and the
// version request; the programming stage at the timer's tick.
inline constexpr int kHandshakeRounds = 20;
inline constexpr int kPauseAfterWakeUpMs = 200;
inline constexpr int kTimerIntervalMs = 1000;

// The erase pass: 120 rows of 64 bytes from 0x0200.
inline constexpr int kEraseCommands = 120;
inline constexpr uint32_t kFirstErasedAddress = 0x0200;
inline constexpr int kEraseRowBytes = 64;

// The progress bar's range.
inline constexpr int kProgressMaximum = 1200;
