#pragma once
// The passes that change the device's memory. Each returns 0, or -1 after a
// failed command, having shown "Programming error" itself, and, when
// `failure` is given, said there which command failed and how.

#include <cstdint>
#include <string>
#include <vector>

#include "link/BootloaderCommands.h"

// 120 rows of 64 bytes end the erased area at 0x1FFF, the top of program
// memory.
inline constexpr int kErasePassCommands = 120;

struct PassFailure {
    int result = 0;        // the command's negative result code
    int command = 0;       // which of the pass's commands, from 1
    int commands = 0;      // of all the pass sends with the loaded image
    uint32_t address = 0;  // the address it went out with
    int attempts = 0;      // the attempts it made
};

int ErasePass(PassFailure* failure = nullptr);
int ProgramPass(PassFailure* failure = nullptr);
int EepromPass(PassFailure* failure = nullptr);

// The progress steps a whole update's passes take for the loaded image: one
// for each erase command, and one for each run of the table in each of the
// two write passes.
int UpdateSteps();

// One block write as a pass sends it: the request, its address as sent, and
// its 8 data bytes.
struct PlannedBlock {
    BlockRequest request;
    uint8_t data[8];
};

// Every block an update writes for the loaded image, in the order sent: the
// program pass's, then the EEPROM pass's. Nothing is sent to find them.
std::vector<PlannedBlock> PlannedBlocks();

// Whether the block goes to the program memory that the erase pass clears
// (0x0200-0x1FFF), where the device's firmware lives.
bool WritesProgramMemory(const PlannedBlock& block);

// Why the device would not hold an entry of the loaded image from index
// `from` on as the image gives it, naming the entry's line; empty when it
// would hold them all. Below 0x0200, where the bootloader lives, nothing is
// written: only 0xFF may stand there, and a run that begins there loses its
// bytes from 0x0200 up. Program memory from 0x2000 up to the ID locations
// (0x200000) is never erased, so writing it would leave the AND of old and
// new.
std::string PlacementProblem(int32_t from);
