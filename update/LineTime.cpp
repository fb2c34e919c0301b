#include "update/LineTime.h"

#include "link/BootloaderCommands.h"
#include "update/UpdateSequence.h"
#include "update/WritePasses.h"

namespace {

// At 9600 baud a byte takes 10 bits (start, 8 data, stop). A frame is 0F 0F,
// its data, a checksum and 04 (escapes aside); every reply of the update but
// the version's carries 2 data bytes.
constexpr double kMsPerByte = 10.0 * 1000 / 9600;
constexpr int FrameBytes(int data) { return 2 + data + 1 + 1; }
constexpr int kAcknowledgement = FrameBytes(2);
constexpr double kVersionMs = (FrameBytes(2) + FrameBytes(4)) * kMsPerByte;
constexpr double kEraseMs = (FrameBytes(5) + kAcknowledgement) * kMsPerByte;
constexpr double kWriteMs = (FrameBytes(5 + 8) + kAcknowledgement) * kMsPerByte;
constexpr double kFinishMs = (FrameBytes(6) + kAcknowledgement) * kMsPerByte;
// From the first wake-up to the programming stage's version request: the
// stage delay, in which the first handshake round's pause and exchange lie.
constexpr double kHandshakeMs = kStageDelayMs + kVersionMs;

}  // namespace

LineTime::LineTime() {
    for (const PlannedBlock& block : PlannedBlocks())
        ++(block.request.command == kCommandWriteProgram ? programBlocks_ : eepromBlocks_);
}

double LineTime::TotalMs() const {
    return kHandshakeMs + kErasePassCommands * kEraseMs + (programBlocks_ + eepromBlocks_) * kWriteMs + kFinishMs;
}

void LineTime::StepBegun(std::string_view step) {
    if (step == "erase") done_ = kHandshakeMs;
    if (step == "program") done_ = kHandshakeMs + kErasePassCommands * kEraseMs;
    if (step == "eeprom") done_ = kHandshakeMs + kErasePassCommands * kEraseMs + programBlocks_ * kWriteMs;
    if (step == "finish") done_ = TotalMs() - kFinishMs;
}

void LineTime::EraseDone() { done_ += kEraseMs; }

void LineTime::BlockWritten() { done_ += kWriteMs; }
