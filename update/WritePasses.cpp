#include "update/WritePasses.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "update/DisplayOperations.h"

namespace {

// The bootloader lives below 0x0200: it is never erased, and a run that
// starts below it is never written.
constexpr uint32_t kFirstApplicationAddress = 0x0200;
constexpr uint8_t kEraseRowBytes = 64;
constexpr uint32_t kErasedEnd = kFirstApplicationAddress + uint32_t{kEraseRowBytes} * kErasePassCommands;
// Program memory ends below the ID locations; they, the configuration bytes
// (0x300000) and the data EEPROM (0xF00000) are written as the image gives
// them.
constexpr uint32_t kFirstIdAddress = 0x200000;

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
           block.request.address < kErasedEnd;
}

std::string PlacementProblem(int32_t from) {
    const auto hex = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
        return std::string(text);
    };
    const auto onLine = [](const ImageEntry& entry) { return "line " + std::to_string(entry.line) + " gives "; };
    for (int32_t index = 0; index < ImageCount;) {
        const ImageRun run = CollectRun(index);
        const uint32_t last = run.startAddress + static_cast<uint32_t>(run.length - 1);
        if (run.startAddress < kFirstApplicationAddress && last >= kFirstApplicationAddress) {
            const int32_t first = index + static_cast<int32_t>(kFirstApplicationAddress - run.startAddress);
            if (index + run.length > from) {
                return onLine(ImageTable[first > from ? first : from]) + hex(kFirstApplicationAddress) + " to " +
                       hex(last) + " in a block that begins below it, at " + hex(run.startAddress) +
                       ": the update writes no block that begins where the bootloader lives, so the device would "
                       "lack them";
            }
        }
        for (int k = 0; k < run.length; ++k) {
            if (index + k < from) continue;
            const ImageEntry& entry = ImageTable[index + k];
            if (entry.address < kFirstApplicationAddress && run.bytes[k] != kFillByte) {
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(run.bytes[k]));
                return onLine(entry) + byte + " at " + hex(entry.address) + ", below " +
                       hex(kFirstApplicationAddress) +
                       ", where the bootloader lives: the update never writes there, and only 0xFF (nothing) may "
                       "stand there";
            }
            if (entry.address >= kErasedEnd && entry.address < kFirstIdAddress) {
                return onLine(entry) + "program memory at " + hex(entry.address) +
                       ", beyond the area the update erases (" + hex(kFirstApplicationAddress) + " to " +
                       hex(kErasedEnd - 1) + "): flash that is not erased keeps the AND of old and new, so the "
                       "device would not hold it";
            }
        }
        index += run.length;
    }
    return {};
}

int UpdateSteps() {
    int runs = 0;
    for (int32_t index = 0; index < ImageCount; index += CollectRun(index).length) ++runs;
    return kErasePassCommands + 2 * runs;
}
