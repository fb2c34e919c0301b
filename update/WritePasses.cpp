#include "update/WritePasses.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "image/ImageTable.h"
#include "link/BootloaderCommands.h"
#include "link/SerialPort.h"
#include "update/DisplayOperations.h"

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

// The 8 data bytes of the run at `index`: its bytes, padded with the fill.
struct Block {
    ImageRun run;
    uint8_t bytes[kBytesPerWrite];
};

Block BlockAt(int32_t index) {
    Block block{CollectRun(index), {}};
    std::fill(std::begin(block.bytes), std::end(block.bytes), kFillByte);
    std::copy(block.run.bytes, block.run.bytes + block.run.length, block.bytes);
    return block;
}

// The blocks a pass sends for the loaded image: those for which
// `addressToSend` gives an address.
template <typename AddressChoice>
int BlocksToSend(AddressChoice addressToSend) {
    int blocks = 0;
    for (int32_t index = 0; index < ImageCount;) {
        const Block block = BlockAt(index);
        if (addressToSend(block.run.startAddress, block.bytes)) ++blocks;
        index += block.run.length;
    }
    return blocks;
}

// Walks the table run by run with one progress step per run, and writes each
// run for which `addressToSend` gives an address. Stops at the first failure,
// with where in `failure` when it is given.
template <typename AddressChoice>
int WriteRuns(BlockRequest request, AddressChoice addressToSend, PassFailure* failure) {
    int sent = 0;
    for (int32_t index = 0; index < ImageCount;) {
        AdvanceProgress();
        const Block block = BlockAt(index);
        const std::optional<uint32_t> address = addressToSend(block.run.startAddress, block.bytes);
        if (address) {
            request.address = *address;
            ++sent;
            const int result = WriteBlock(PortHandle, request, block.bytes);
            if (result < 0) {
                if (failure != nullptr)
                    *failure = {.result = result,
                                .command = sent,
                                .commands = BlocksToSend(addressToSend),
                                .address = *address,
                                .attempts = request.attempts};
                ShowProgrammingError();
                return -1;
            }
            ReportBlockWritten(request.dataLength);
        }
        index += block.run.length;
    }
    return 0;
}

bool AllFill(const uint8_t (&block)[kBytesPerWrite]) {
    return std::all_of(std::begin(block), std::end(block), [](uint8_t b) { return b == kFillByte; });
}

// Only a run's first address decides; a run that starts below the
// bootloader's limit is skipped whole.
std::optional<uint32_t> ProgramAddress(uint32_t start, const uint8_t (&block)[kBytesPerWrite]) {
    if (start >= kFirstApplicationAddress && !AllFill(block)) return start;
    return std::nullopt;
}

// EEPROM cells are written as given, 0xFF included: an erased-looking block
// still has to overwrite what the cells held before.
std::optional<uint32_t> EepromAddress(uint32_t start, const uint8_t (&)[kBytesPerWrite]) {
    if (start >= kEepromWindowFirst && start <= kEepromWindowLast) return start & kEepromAddressMask;
    return std::nullopt;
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

int ProgramPass(PassFailure* failure) {
    const BlockRequest request{.command = kCommandWriteProgram,
                               .dataLength = kBytesPerWrite,
                               .address = 0,
                               .blockSize = kBytesPerWrite,
                               .unitSize = 1,
                               .attempts = kCommandAttempts};
    return WriteRuns(request, ProgramAddress, failure);
}

int EepromPass(PassFailure* failure) {
    const BlockRequest request{.command = kCommandWriteEeprom,
                               .dataLength = kBytesPerWrite,
                               .address = 0,
                               .blockSize = 1,
                               .unitSize = 1,
                               .attempts = kCommandAttempts};
    return WriteRuns(request, EepromAddress, failure);
}

int ProgramBlocks() { return BlocksToSend(ProgramAddress); }

int EepromBlocks() { return BlocksToSend(EepromAddress); }

int UpdateSteps() {
    int runs = 0;
    for (int32_t index = 0; index < ImageCount; index += CollectRun(index).length) ++runs;
    return kErasePassCommands + 2 * runs;
}
