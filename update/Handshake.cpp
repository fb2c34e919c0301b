#include "update/Handshake.h"

#include <algorithm>
#include <string>

#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/SerialServices.h"

namespace {

constexpr DWORD kPauseAfterWakeUpMs = 200;

int handshakeRounds = kDefaultHandshakeRounds;

}  // namespace

void SetHandshakeRounds(int rounds) {
    handshakeRounds = std::clamp(rounds, kFewestHandshakeRounds, kMostHandshakeRounds);
}

int CurrentHandshakeRounds() { return handshakeRounds; }

bool WakeBootloader() {
    for (int round = 1; round <= handshakeRounds; ++round) {
        ReportHandshakeRound(round, handshakeRounds);
        SendWakeString(PortHandle);
        ArmTimer1();
        Sleep(kPauseAfterWakeUpMs);
        if (ReadVersion(PortHandle) == kVersionReplyLength) return true;
    }
    return false;
}

UpdateOutcome ProbeBootloader() {
    if (TraceEnabled) TraceNote("probe started");
    ReportStep("handshake");
    const bool answered = WakeBootloader();
    if (TraceEnabled) {
        TraceNote(answered ? "probe ended: the bootloader answered" : "probe ended: no answer");
        FlushTrace();
    }
    if (answered) return {.updated = false, .step = {}, .reason = {}, .device = "not touched"};
    return {.updated = false,
            .step = "handshake",
            .reason = "no answer to the version request in " + std::to_string(handshakeRounds) +
                      (handshakeRounds == 1 ? " round" : " rounds") + " of the handshake",
            .device = "not touched"};
}
