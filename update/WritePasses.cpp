#include "update/WritePasses.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "update/DisplayOperations.h"
#include "update/UpdateEvents.h"

namespace {

// The bootloader lives below 0x0200: it is never erased, and a run that
// starts below it is never written.
constexpr uint32_t kFirstApplicationAddress = 0x0200;
constexpr uint8_t kEraseRowBytes = 64;

constexpr uint8_t kBytesPerWrite = 8;
// Erased flash reads 0xFF, so a block of nothing but 0xFF needs no write, and
// short runs are padded with it.
constexpr uint8_t kFillByte = 0xFF;
// The data EEPROM's image lives at 0xF00000; the bootloader takes its bytes
// from 0x080 up at their 12-bit EEPROM address.
constexpr uint32_t kEepromWindowFirst = 0xF00080;
constexpr uint32_t kEepromWindowLast = 0xF000FF;
constexpr uint32_t kEepromAddressMask = 0xFFF;

// The bar's position is read back each time rather than counted here, so the
// passes continue from wherever the bar stands.
void AdvanceProgress() { SetProgress(ReadProgress() + 1); }

using Block = uint8_t[kBytesPerWrite];

bool AllFill(const Block& block) {
    return std::all_of(std::begin(block), std::end(block), [](uint8_t b) { return b == kFillByte; });
}

// Where a pass sends a run that starts at `start` and fills `block`, or
// nothing when the pass leaves it out.
using AddressChoice = std::optional<uint32_t> (*)(uint32_t start, const Block& block);

// Only a run's first address decides; a run that starts below the
// bootloader's limit is skipped whole.
std::optional<uint32_t> ProgramAddress(uint32_t start, const Block& block) {
    if (start >= kFirstApplicationAddress && !AllFill(block)) return start;
    return std::nullopt;
}

// EEPROM cells are written as given, 0xFF included: an erased-looking
// block still has to overwrite what the cells held before.
std::optional<uint32_t> EepromAddress(uint32_t start, const Block&) {
    if (start >= kEepromWindowFirst && start <= kEepromWindowLast) return start & kEepromAddressMask;
    return std::nullopt;
}

constexpr BlockRequest kProgramRequest{.command = kCommandWriteProgram,
                                       .dataLength = kBytesPerWrite,
                                       .address = 0,
                                       .blockSize = kBytesPerWrite,
                                       .unitSize = 1,
                                       .attempts = kCommandAttempts};
constexpr BlockRequest kEepromRequest{.command = kCommandWriteEeprom,
                                      .dataLength = kBytesPerWrite,
                                      .address = 0,
                                      .blockSize = 1,
                                      .unitSize = 1,
                                      .attempts = kCommandAttempts};

// The run at `index` as one block, its missing bytes the fill byte.
ImageRun FillBlock(int32_t index, Block& block) {
    const ImageRun run = CollectRun(index);
    std::fill(std::begin(block), std::end(block), kFillByte);
    std::copy(run.bytes, run.bytes + run.length, block);
    return run;
}

void PlanRuns(const BlockRequest& request, AddressChoice addressToSend, std::vector<PlannedBlock>& plan) {
    for (int32_t index = 0; index < ImageCount;) {
        PlannedBlock planned{request, {}};
        const ImageRun run = FillBlock(index, planned.data);
        if (const std::optional<uint32_t> address = addressToSend(run.startAddress, planned.data)) {
            planned.request.address = *address;
            plan.push_back(planned);
        }
        index += run.length;
    }
}

// Walks the table run by run with one progress step per run, and writes each
// run for which `addressToSend` gives an address. Stops at the first failure,
// with where in `failure` when it is given.
int WriteRuns(BlockRequest request, AddressChoice addressToSend, PassFailure* failure) {
    int sent = 0;
    for (int32_t index = 0; index < ImageCount;) {
        AdvanceProgress();
        Block block;
        const ImageRun run = FillBlock(index, block);
        const std::optional<uint32_t> address = addressToSend(run.startAddress, block);
        if (address) {
            request.address = *address;
            ++sent;
            const int result = WriteBlock(PortHandle, request, block);
            if (result < 0) {
                if (failure != nullptr) {
                    std::vector<PlannedBlock> plan;
                    PlanRuns(request, addressToSend, plan);
                    *failure = {.result = result,
                                .command = sent,
                                .commands = static_cast<int>(plan.size()),
                                .address = *address,
                                .attempts = request.attempts};
                }
                ShowProgrammingError();
                return -1;
            }
            ReportBlockWritten(request.dataLength);
        }
        index += run.length;
    }
    return 0;
}

}  // namespace

int ErasePass(PassFailure* failure) {
    for (int i = 0; i < kErasePassCommands; ++i) {
        const uint32_t address = kFirstApplicationAddress + uint32_t{kEraseRowBytes} * i;
        const int result = EraseRows(PortHandle, address, kEraseRowBytes, kCommandAttempts);
        if (result < 0) {
            if (failure != nullptr)
                *failure = {.result = result,
                            .command = i + 1,
                            .commands = kErasePassCommands,
                            .address = address,
                            .attempts = kCommandAttempts};
            ShowProgrammingError();
            return -1;
        }
        AdvanceProgress();
        ReportEraseDone();
    }
    return 0;
}

int ProgramPass(PassFailure* failure) { return WriteRuns(kProgramRequest, ProgramAddress, failure); }

int EepromPass(PassFailure* failure) { return WriteRuns(kEepromRequest, EepromAddress, failure); }

std::vector<PlannedBlock> PlannedBlocks() {
    std::vector<PlannedBlock> plan;
    PlanRuns(kProgramRequest, ProgramAddress, plan);
    PlanRuns(kEepromRequest, EepromAddress, plan);
    return plan;
}

bool WritesProgramMemory(const PlannedBlock& block) {
    return block.request.command == kCommandWriteProgram && block.request.address >= kFirstApplicationAddress &&
           block.request.address < kFirstApplicationAddress + uint32_t{kEraseRowBytes} * kErasePassCommands;
}

int UpdateSteps() {
    int runs = 0;
    for (int32_t index = 0; index < ImageCount; index += CollectRun(index).length) ++runs;
    return kErasePassCommands + 2 * runs;
}
