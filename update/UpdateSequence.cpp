#include "update/UpdateSequence.h"

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "platform/SerialServices.h"
#include "update/DisplayOperations.h"
#include "update/WritePasses.h"

namespace {

// A device running its application needs the wake-up text, and some time
// after it, before its bootloader listens; 20 rounds give it about half a
// minute with a silent line.
constexpr int kHandshakeAttempts = 20;
constexpr DWORD kPauseAfterWakeUpMs = 200;
// A ready bootloader answers the version request with four data bytes and the
// checksum.
constexpr int kVersionReplyLength = 5;

// The texts as the device's users have always seen them, the padding and the
// spelling included: keep them as they are.
constexpr const char* kProgrammingText = "Programming            ";
constexpr const char* kSuccessText = "Programming Succesfull";

int RunHandshake() {
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        SendWakeString(PortHandle);
        ArmTimer1();
        Sleep(kPauseAfterWakeUpMs);
        if (ReadVersion(PortHandle) == kVersionReplyLength) break;
    }
    return 0;
}

int RunProgramming() {
    if (ReadVersion(PortHandle) != kVersionReplyLength) {
        ShowProgrammingError();
        return 0;
    }
    ShowControl(DisplayControl::Label1);
    // A file that overflowed the table or broke the HEX format leaves it
    // empty; erasing the device and then writing nothing would leave it
    // without firmware while claiming success.
    if (ImageCount <= 0) {
        ShowProgrammingError();
        return 0;
    }
    if (ErasePass() < 0) return 0;
    if (ProgramPass() < 0) return 0;
    if (EepromPass() < 0) return 0;
    SetStatusColour(StatusColour::Blue);
    SetStatusText(kSuccessText);
    return SendFinish(PortHandle);
}

}  // namespace

int RunUpdateStage(int stage) {
    switch (stage) {
    case 0: return RunHandshake();
    case 1: return RunProgramming();
    default: return 0;
    }
}

void BeginUpdate() {
    SetProgress(0);
    ShowControl(DisplayControl::Label1);
    SetStatusColour(StatusColour::Blue);
    SetStatusText(kProgrammingText);
    RunUpdateStage(0);
}

void ContinueUpdateOnTick() {
    DisarmTimer1();
    RunUpdateStage(1);
}
