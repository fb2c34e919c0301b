#pragma once
// The two-stage update behind "Upgrade software".

// The status text of an update that wrote the whole image, as the device's
// users have always seen it, the spelling included: keep it as it is.
inline constexpr char kSuccessStatusText[] = "Programming Succesfull";

// Timer1's interval: from stage 0's first arming of it to its tick, which
// runs stage 1.
inline constexpr unsigned kStageDelayMs = 1000;

// Stage 0: wake-up and version handshake; stage 1: version, the three write
// passes, success text and finish, and then how it ended, to the display
// (ReportUpdateEnded). Any other stage does nothing.
// Result: SendFinish's after a stage 1 that reached the finish command,
// otherwise 0. The handlers do not look at it (the finish's outcome changes
// nothing on screen); it stays for whoever wants to know how the finish went.
int RunUpdateStage(int stage);

// The steps of a press of "Upgrade software": progress 0, status
// "Programming" in blue, then stage 0.
void BeginUpdate();

// The steps of Timer1's tick: disarm it, then stage 1.
void ContinueUpdateOnTick();
