#pragma once
// The two-stage update: the handshake, which wakes the bootloader and asks
// for its version, and, a stage delay after its first wake-up, the
// programming: the version once more, the three write passes, the success
// text and the finish. The window runs each stage from a handler of its own,
// with its stage timer between them; RunUpdate runs the whole for a caller
// without a timer.

#include <string>

#include "update/Handshake.h"
#include "update/UpdateEvents.h"

// The status text of an update that wrote the whole image, as the device's
// users have always seen it, the spelling included: keep it as it is.
inline constexpr char kSuccessStatusText[] = "Programming Succesfull";

// From the handshake's first arming of the stage timer to its tick, which
// runs the programming stage.
inline constexpr unsigned kStageDelayMs = 1000;


// Stage 0: the handshake; stage 1: the programming, and then how the update
// ended (ReportUpdateEnded). Any other stage does nothing.
// Result: SendFinish's after a stage 1 that reached the finish command,
// otherwise 0. The window does not look at it (the finish's outcome changes
// nothing on screen); it stays for whoever wants to know how the finish went.
int RunUpdateStage(int stage);

// An update driven by the window's stage timer. BeginUpdate: progress 0,
// status "Programming" in blue, then stage 0, which arms the timer.
void BeginUpdate();
// At the timer's tick: disarm it, then stage 1.
void ContinueUpdateOnTick();

// Where a whole update stops.
enum class UpdateEnd {
    AfterFinish,
    // Wakes the bootloader and reads its version, nothing more: nothing is
    // erased or written, and `updated` stays false; an empty step says the
    // bootloader answered.
    AfterHandshake,
};

struct UpdateSettings {
    std::string port;  // as ApplyPortChoice takes it
    int handshakeRounds = kDefaultHandshakeRounds;
    UpdateEnd end = UpdateEnd::AfterFinish;
};

// The whole update on one call, as the window's handlers would run it, the
// stage delay waited out in between: the port opened, the handshake, the
// programming, the port let go. Every end is told (ReportUpdateEnded) and
// returned.
UpdateOutcome RunUpdate(const UpdateSettings& settings);
