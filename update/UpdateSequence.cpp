#include "update/UpdateSequence.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/FrameCodec.h"
#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/SerialServices.h"
#include "update/DisplayOperations.h"
#include "update/Handshake.h"
#include "update/PortChoice.h"
#include "update/WritePasses.h"

namespace {

using Clock = std::chrono::steady_clock;

// The text as the device's users have always seen it, the padding included:
// keep it as it is.
constexpr const char* kProgrammingText = "Programming            ";

// Stage 0. Result: whether the bootloader answered.
bool RunHandshake(int rounds, Clock::time_point& firstWakeUp) {
    ReportUpdateBegun();
    ReportStep("handshake");
    return WakeBootloader(rounds, firstWakeUp);
}

std::string Hex(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
    return text;
}

// A command's negative result, in the words of its request ("the erase
// command 3 of 120 ...").
std::string FailureInWords(int result, const std::string& request, int attempts) {
    const std::string notSent = request + " was refused before it went out: ";
    switch (result) {
    case kLinkFailed:
        return "the port failed during " + request + ": a read or write on it failed (was the adapter unplugged?)";
    case kNoReply: return "no reply to " + request + " within the read time-out";
    case kReplyTooLong: return "a reply too long for the tool's buffer came to " + request;
    case kBadChecksum: return "a reply with a bad checksum came to " + request;
    case kNoGoodReply: return "no valid reply to " + request + " after " + std::to_string(attempts) + " attempts";
    case kRepliesOutOfOrder:
        return "replies out of order: the device may lack part of the image: update it again";
    case kBadCommand: return notSent + "its command is not 2, 5 or 7";
    case kBlockSmallerThanUnit: return notSent + "its block is smaller than its unit";
    case kDataTooLong: return notSent + "it holds more than 250 data bytes";
    case kDataNotWholeBlocks: return notSent + "its data is no whole number of blocks";
    case kUnitSizeZero: return notSent + "its unit size is 0";
    case kUnitSizeTooBig: return notSent + "its unit size is above 2";
    default: return request + " failed with result " + std::to_string(result);
    }
}

std::string RequestInWords(const char* what, const PassFailure& failure) {
    return std::string("the ") + what + " " + std::to_string(failure.command) + " of " +
           std::to_string(failure.commands) + " at " + Hex(failure.address);
}

// The device takes nothing before the first erase; after it, whatever was
// erased or written stays, and only a whole update makes it right again.
constexpr char kNotTouched[] = "not touched";
constexpr char kPartlyErased[] = "partly erased: update it again";
constexpr char kErased[] = "erased: update it again";
constexpr char kPartlyWritten[] = "erased and partly written: update it again";
constexpr char kEepromPartlyWritten[] = "program memory written, EEPROM partly written: update it again";
constexpr char kFinishUnanswered[] =
    "written; the finish was not acknowledged, so it may still wait in its bootloader: update it again";

UpdateOutcome Ended(bool updated, const char* step, std::string reason, const char* device) {
    UpdateOutcome outcome;
    outcome.updated = updated;
    outcome.step = step;
    outcome.reason = std::move(reason);
    outcome.device = device;
    return outcome;
}

UpdateOutcome Failed(const char* step, std::string reason, const char* device) {
    return Ended(false, step, std::move(reason), device);
}

std::string VersionFailure(int result) {
    if (result >= 0)
        return "no answer to the version request: its reply has " + std::to_string(result) + " bytes, not " +
               std::to_string(kVersionReplyLength);
    return "no answer to the version request: " +
           FailureInWords(result, "the version request after the handshake", kCommandAttempts);
}

// Stage 1, with SendFinish's result in finishResult once it ran.
UpdateOutcome RunProgramming(int& finishResult) {
    ReportStep("handshake");
    const int version = ReadBootloaderVersion();
    if (version != kVersionReplyLength) {
        ShowProgrammingError();
        return Failed("handshake", VersionFailure(version), kNotTouched);
    }
    ShowControl(DisplayControl::StatusLine);
    // A file that overflowed the table or broke the HEX format leaves it
    // empty; erasing the device and then writing nothing would leave it
    // without firmware while claiming success.
    if (ImageCount <= 0) {
        ShowProgrammingError();
        return Failed("image", "the image is empty", kNotTouched);
    }
    PassFailure failure;
    ReportStep("erase");
    if (ErasePass(&failure) < 0)
        return Failed("erase",
                      FailureInWords(failure.result, RequestInWords("erase command", failure), failure.attempts),
                      kPartlyErased);
    ReportStep("program");
    if (ProgramPass(&failure) < 0)
        return Failed("program",
                      FailureInWords(failure.result, RequestInWords("program-memory write of block", failure),
                                     failure.attempts),
                      failure.command == 1 ? kErased : kPartlyWritten);
    ReportStep("eeprom");
    if (EepromPass(&failure) < 0)
        return Failed("eeprom",
                      FailureInWords(failure.result, RequestInWords("EEPROM write of block", failure),
                                     failure.attempts),
                      kEepromPartlyWritten);
    SetStatusColour(StatusColour::Blue);
    SetStatusText(kSuccessStatusText);
    ReportStep("finish");
    finishResult = SendFinish(PortHandle);
    // The status shows success either way; the finish's reply is the only
    // word that the device took the whole image and leaves its bootloader.
    if (finishResult < 0)
        return Failed("finish", FailureInWords(finishResult, "the finish command", kCommandAttempts),
                      kFinishUnanswered);
    return Ended(true, "", "", "holds the image");
}

// Stage 0 or 1. Stage 0 gives in `outcome` whether the bootloader answered,
// untold; stage 1 how the update ended, told.
int RunStage(int stage, int rounds, Clock::time_point& firstWakeUp, UpdateOutcome& outcome) {
    if (TraceEnabled) TraceNote("stage " + std::to_string(stage) + " started");
    int result = 0;
    std::string traced;
    if (stage == 0) {
        const bool answered = RunHandshake(rounds, firstWakeUp);
        traced = answered ? "the bootloader answered" : "no answer";
        // Where a caller that stops after the handshake stands.
        outcome = answered ? Ended(false, "", "", kNotTouched)
                           : Failed("handshake",
                                    "no answer to the version request in " + std::to_string(rounds) +
                                        (rounds == 1 ? " round" : " rounds") + " of the handshake",
                                    kNotTouched);
    } else {
        outcome = RunProgramming(result);
        traced = outcome.updated ? "succeeded" : "failed: " + outcome.reason + "; the device is " + outcome.device;
        ReportUpdateEnded(outcome);
    }
    if (TraceEnabled) {
        TraceNote("stage " + std::to_string(stage) + " ended: " + traced);
        FlushTrace();
    }
    return result;
}

}  // namespace

int RunUpdateStage(int stage) {
    if (stage != 0 && stage != 1) return 0;
    Clock::time_point firstWakeUp;
    UpdateOutcome outcome;
    return RunStage(stage, kDefaultHandshakeRounds, firstWakeUp, outcome);
}

void BeginUpdate() {
    SetProgress(0);
    ShowControl(DisplayControl::StatusLine);
    SetStatusColour(StatusColour::Blue);
    SetStatusText(kProgrammingText);
    RunUpdateStage(0);
}

void ContinueUpdateOnTick() {
    DisarmStageTimer();
    RunUpdateStage(1);
}

UpdateOutcome RunUpdate(const UpdateSettings& settings) {
    UpdateOutcome outcome;
    ApplyPortChoice(settings.port);
    if (PortHandle == INVALID_HANDLE_VALUE) {
        ReportUpdateBegun();
        outcome = Failed("port", "cannot open " + LastOpenFailure(), kNotTouched);
        ReportUpdateEnded(outcome);
        return outcome;
    }
    Clock::time_point firstWakeUp;
    RunStage(0, settings.handshakeRounds, firstWakeUp, outcome);
    if (settings.end == UpdateEnd::AfterHandshake) {
        ReportUpdateEnded(outcome);
    } else {
        std::this_thread::sleep_until(firstWakeUp + std::chrono::milliseconds(kStageDelayMs));
        RunStage(1, settings.handshakeRounds, firstWakeUp, outcome);
    }
    ReleasePortHandle();
    return outcome;
}
