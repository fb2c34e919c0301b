#include "image/ImageTable.h"

ImageEntry ImageTable[kImageCapacity];
int32_t ImageCount = 0;

void ClearImage() { ImageCount = 0; }

bool AppendImageEntry(uint32_t address, uint16_t value, int32_t line) {
    ImageTable[ImageCount] = ImageEntry{address, value, line};
    ++ImageCount;
    if (ImageCount >= kImageCapacity) {
        ClearImage();
        return false;
    }
    return true;
}

ImageRun CollectRun(int32_t index) {
    ImageRun run{};
    if (index < 0 || index >= ImageCount) return run;
    run.startAddress = ImageTable[index].address;
    run.bytes[0] = static_cast<uint8_t>(ImageTable[index].value & 0xFF);
    run.length = 1;
    // Unsigned arithmetic on purpose: 0xFFFFFFFF followed by 0 continues a
    // run, and a step back never looks like a small step forward.
    while (run.length < kMaxRunLength && index + run.length < ImageCount &&
           ImageTable[index + run.length].address ==
               static_cast<uint32_t>(ImageTable[index + run.length - 1].address + 1u)) {
        run.bytes[run.length] = static_cast<uint8_t>(ImageTable[index + run.length].value & 0xFF);
        ++run.length;
    }
    return run;
}
