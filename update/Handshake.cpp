#include "update/Handshake.h"

#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "platform/SerialServices.h"
#include "update/DisplayOperations.h"
#include "update/UpdateEvents.h"

namespace {

constexpr DWORD kPauseAfterWakeUpMs = 200;

}  // namespace

int ReadBootloaderVersion() {
    const int result = ReadVersion(PortHandle);
    if (result > 0) ReportVersionReply(LastVersionReply());
    return result;
}

bool WakeBootloader(int rounds, std::chrono::steady_clock::time_point& firstWakeUp) {
    firstWakeUp = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
        ReportHandshakeRound(round, rounds);
        SendWakeString(PortHandle);
        ArmStageTimer();
        if (round == 1) firstWakeUp = std::chrono::steady_clock::now();
        Sleep(kPauseAfterWakeUpMs);
        if (ReadBootloaderVersion() == kVersionReplyLength) return true;
    }
    return false;
}
