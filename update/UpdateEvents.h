#pragma once
// What an update tells whoever follows it (the command line's worker, the
// window for the problems it prints, a test), in the update's own terms:
// the step begun, how far it has come on the line, each block the device
// took, a problem worth saying, and how it ended. Whoever follows implements
// UpdateEvents and installs it; with none installed, the update tells
// nothing. What the window shows is the other seam,
// update/DisplayOperations.h.

#include <cstdint>
#include <string>

// What an update has heard and written so far, and at its end.
struct UpdateTally {
    // The data bytes of the bootloader's last version reply in this update,
    // as upper-case hex digits in pairs ("0002010A"); empty before one came.
    std::string bootloaderVersion;
    uint32_t retriedAttempts = 0;  // attempts sent again after silence or a garbled reply
    int blocks = 0;                // block writes the device acknowledged
    int bytes = 0;                 // their data bytes
};

// How an update ended, for a front end that acts on it (the command line's
// exit status, summary and record), so that none reads it back from the
// status text.
struct UpdateOutcome {
    bool updated = false;
    std::string step;    // where it failed: "port", "image", "handshake", "erase", "program", "eeprom", "finish"
    std::string reason;  // why, in words; empty when updated
    std::string device;  // what became of the device, and what to do now
    UpdateTally tally;
};

// How far an update has come: the line time of the requests the device
// answered, and of all the update sends with the loaded image, in
// milliseconds at the bootloader's 9600 baud (a figure that follows the
// work, unlike the window's bar, which counts the runs of the image walked),
// with what it has heard and written so far.
struct UpdateProgress {
    long long doneMs = 0;
    long long totalMs = 0;
    UpdateTally tally;
};

class UpdateEvents {
public:
    virtual ~UpdateEvents() = default;
    // "handshake", "erase", "program", "eeprom", "finish", with what the
    // update has heard and written before it.
    virtual void StepBegun(const char* /*step*/, const UpdateTally& /*sofar*/) {}
    // After each step begun, erase command done and block written.
    virtual void ProgressMade(const UpdateProgress& /*progress*/) {}
    // The handshake's round that begins now, of all it may take: a device
    // that does not answer is seen waiting, not stuck.
    virtual void HandshakeRound(int /*round*/, int /*rounds*/) {}
    virtual void BlockWritten(int /*bytes*/) {}
    // Why a port could not be opened, why a file was not appended, why no
    // trace is written: one line, without the tool's name.
    virtual void ProblemFound(const std::string& /*text*/) {}
    // Every end the programming stage or a whole update reaches.
    virtual void UpdateEnded(const UpdateOutcome& /*outcome*/) {}
};

// From now on the update tells `events`, which must outlive its use.
void FollowUpdate(UpdateEvents& events);

// For update/'s own steps: each tells the installed UpdateEvents.
// A handshake begins a new update: nothing heard, written or done yet.
void ReportUpdateBegun();
// Moves the progress to the step's start, the steps before it all done.
void ReportStep(const char* step);
void ReportHandshakeRound(int round, int rounds);
// The bootloader's reply to a version request, its data bytes in hex.
void ReportVersionReply(const std::string& reply);
void ReportEraseDone();
void ReportBlockWritten(int bytes);
void ReportProblem(const std::string& text);
// With the tally of the update since it began.
void ReportUpdateEnded(UpdateOutcome& outcome);
