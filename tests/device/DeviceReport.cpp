// Prints what the simulated device holds after an update, against the image
// that the tool was meant to write: used by `make demo` once the tool ends.
//
//   device-report IMAGE.hex DEVICE-MEMORY.hex DEVICE-LOG

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/HexReader.h"
#include "image/ImageTable.h"

namespace {

// Below 0x0200 lives the bootloader itself, which an update never touches.
constexpr uint32_t kLowestWrittenAddress = 0x0200;

// The loader works on one shared table, ImageTable with ImageCount, so each call empties it first
// and copies the result into the caller's own map before the next file replaces it. If an address
// occurs twice, the later entry wins. The mask keeps only the low byte of a table value.
bool LoadBytes(const char* path, std::map<uint32_t, uint8_t>& bytes) {
    ClearImage();
    if (LoadImageFromFile(path) != 0) return false;
    for (int32_t i = 0; i < ImageCount; ++i) bytes[ImageTable[i].address] = ImageTable[i].value & 0xFF;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IMAGE.hex DEVICE-MEMORY.hex DEVICE-LOG\n", argv[0]);
        return 2;
    }
    std::map<uint32_t, uint8_t> image, device;
    if (!LoadBytes(argv[1], image)) {
        std::fprintf(stderr, "cannot read the image %s\n", argv[1]);
        return 1;
    }
    if (!LoadBytes(argv[2], device)) {
        std::fprintf(stderr, "cannot read the device's memory %s\n", argv[2]);
        return 1;
    }

    int programWrites = 0, eepromWrites = 0, erases = 0, finishes = 0, wakeUps = 0;
    std::ifstream log(argv[3]);
    for (std::string line; std::getline(log, line);) {
        // Fields are split at whitespace: "REQ 7 03 40" gives event REQ, number 7 and command 03,
        // while "WAKE" leaves the other two empty. Commands are compared as text, so the leading
        // zero matters. Every REQ line counts, repeated requests included, and a log that cannot
        // be opened leaves all counts at zero.
        std::istringstream fields(line);
        std::string event, number, command;
        fields >> event >> number >> command;
        if (event == "WAKE") ++wakeUps;
        if (event != "REQ") continue;
        if (command == "02") ++programWrites;
        if (command == "03") ++erases;
        if (command == "05") ++eepromWrites;
        if (command == "06") ++finishes;
    }

    int compared = 0, differing = 0, missing = 0;
    for (const auto& [address, value] : image) {
        if (address < kLowestWrittenAddress) continue;
        const auto held = device.find(address);
        // An address absent from the device's dump is counted on its own and enters neither
        // compared nor differing.
        if (held == device.end()) {
            ++missing;
            continue;
        }
        ++compared;
        if (held->second != value) {
            // The test comes before the increment, so counts 0 to 9 print and the first ten
            // differences are listed; later ones are only counted.
            if (differing < 10) std::printf("  0x%06X: image %02X, device %02X\n", address, value, held->second);
            ++differing;
        }
    }

    std::printf(
        "The device received %d wake-up texts, %d erase commands, %d blocks written "
        "(%d program memory, %d data EEPROM) and %d finish commands.\n",
        wakeUps, erases, programWrites + eepromWrites, programWrites, eepromWrites, finishes);
    std::printf("Image bytes from 0x%04X up: %d compared, %d differ on the device", kLowestWrittenAddress, compared,
                differing);
    if (missing) std::printf(", %d at addresses the device does not have", missing);
    std::printf(".\n");
    // Requiring at least one compared byte keeps an image with nothing at or above 0x0200 from
    // passing merely because nothing differed.
    std::printf(differing == 0 && compared > 0 ? "The device holds the image.\n"
                                               : "The device does not hold the image.\n");
    // The exit status says that the report was made, whatever the verdict: 1 means an unreadable
    // input, 2 wrong usage.
    return 0;
}
