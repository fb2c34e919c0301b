#include "update/UpdateSequence.h"

#include <string>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "link/Trace.h"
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

// The text as the device's users have always seen it, the padding included:
// keep it as it is.
constexpr const char* kProgrammingText = "Programming            ";

// Stage 0. Result: its outcome, for the trace.
const char* RunHandshake() {
    ReportStep("handshake");
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        SendWakeString(PortHandle);
        ArmTimer1();
        Sleep(kPauseAfterWakeUpMs);
        if (ReadVersion(PortHandle) == kVersionReplyLength) return "the bootloader answered";
    }
    return "no answer";
}

// Stage 1, with SendFinish's result in finishResult once it ran. Result: its
// outcome, for the trace.
const char* RunProgramming(int& finishResult) {
    ReportStep("handshake");
    if (ReadVersion(PortHandle) != kVersionReplyLength) {
        ShowProgrammingError();
        return "failed: no answer to the version request";
    }
    ShowControl(DisplayControl::Label1);
    // A file that overflowed the table or broke the HEX format leaves it
    // empty; erasing the device and then writing nothing would leave it
    // without firmware while claiming success.
    if (ImageCount <= 0) {
        ShowProgrammingError();
        return "failed: the image is empty";
    }
    ReportStep("erase");
    if (ErasePass() < 0) return "failed in the erase pass";
    ReportStep("program");
    if (ProgramPass() < 0) return "failed in the program-memory pass";
    ReportStep("eeprom");
    if (EepromPass() < 0) return "failed in the EEPROM pass";
    SetStatusColour(StatusColour::Blue);
    SetStatusText(kSuccessStatusText);
    ReportStep("finish");
    finishResult = SendFinish(PortHandle);
    return finishResult < 0 ? "succeeded; the finish command got no reply" : "succeeded";
}

}  // namespace

int RunUpdateStage(int stage) {
    if (stage != 0 && stage != 1) return 0;
    if (TraceEnabled) TraceNote("stage " + std::to_string(stage) + " started");
    int result = 0;
    const char* outcome = stage == 0 ? RunHandshake() : RunProgramming(result);
    if (TraceEnabled) {
        TraceNote("stage " + std::to_string(stage) + " ended: " + outcome);
        FlushTrace();
    }
    return result;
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
