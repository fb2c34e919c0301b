#pragma once
// One whole update, as the window runs it, against a simulated device that
// disturbs chosen requests, and what it left: the tool's verdict and the
// device's memory. The faults are those a line meets: a reply that comes
// after its attempt gave up on it, a reply or a request lost on the way, a
// reply garbled, and a request the device never carries out; a reply sent
// twice, a device that resets and hears nothing for a while, a reply sent
// byte by byte, slowly.

#include <string>
#include <vector>

enum class LineFault { Late, LostReply, LostRequest, Garbled, NeverCarriedOut, Duplicated, Deaf, Slow };

// A fault at one request, chosen by the simulator's selector: "0:1" the
// version request, "3:N" the N-th erase, "2:N" the N-th program-memory write,
// "5:N" the N-th EEPROM write, "6:1" the finish.
struct PlacedFault {
    LineFault fault;
    std::string selector;
    int ms = -1;  // how late, how long deaf, how far apart the bytes; -1: the simulator's own
};

struct FaultedUpdate {
    std::vector<PlacedFault> faults;
    int lateMs = 400;  // for every late reply of the update without its own
    int baud = 0;      // the simulator's line speed both ways; 0: no delay
};

// The faults in words, for a report: "late 3:5, never carried out 3:8 (late 400 ms)".
std::string Describe(const FaultedUpdate& update);

// The simulator's options for them.
std::vector<std::string> SimulatorOptions(const FaultedUpdate& update);

// Whether the update must end "updated": a request never carried out, other
// than the finish (whose outcome the Part does not show), must fail it; each
// other fault costs its request no more than one of its attempts.
bool MustSucceed(const FaultedUpdate& update);
// Whether it may fail all the same: a reply later than the tool listens, a
// reset device, bytes further apart than the read time-out leave the tool in
// doubt, and it may then stop rather than count a request as done.
bool MayFail(const FaultedUpdate& update);

struct FaultedOutcome {
    bool updated = false;       // "Programming Succesfull" on the status line
    std::string status;         // the status line's text
    std::string reason;         // why it failed, as the update tells it
    std::string memory;         // empty when the device holds the image
    std::vector<std::string> log;  // the device's log
    int neverCarriedOutSends = 0;  // arrivals of the requests the device never carried out
    // The first of the erases, writes and the finish that the image needs
    // and that the device never carried out, in words; empty when it
    // carried out all of them.
    std::string notCarriedOut;
};

// Runs the update on the loaded image, in this process: it uses the port
// handle, the table and the recording display. Throws std::runtime_error
// when the simulated device cannot be started.
FaultedOutcome RunFaultedUpdate(const FaultedUpdate& update);

// Empty when the outcome is one the tool may give for this update; otherwise
// what is wrong, first of all "updated" over a device that does not hold the
// image, or over a request it never carried out.
std::string JudgeOutcome(const FaultedUpdate& update, const FaultedOutcome& outcome);
